import QtQuick
import QtTest
import OltoDrive

// Run once with OLTODRIVE_COLOR_SCHEME=light and once with dark.
TestCase {
    id: testCase
    name: "Theme"
    width: 300
    height: 200
    when: windowShown
    visible: true

    Component { id: buttonComponent; BrandButton { text: "A rather long label that cannot fit" } }
    Component { id: metricComponent; MonoMetricPill { text: "4 MCP" } }

    function expected(light, dark) { return Qt.color(Brand.dark ? dark : light) }

    function test_palette_follows_the_scheme() {
        compare(Brand.paper, expected("#F8F9F3", "#12221A"))
        compare(Brand.ink, expected("#16291F", "#F1F5EC"))
        compare(Brand.surface, expected("#FFFFFF", "#1A3025"))
        compare(Brand.primary, expected("#193C2B", "#C9F4A1"))
        compare(Brand.primaryHover, expected("#2B5037", "#DAF8BD"))
        compare(Brand.primaryLabel, expected("#FFFFFF", "#12221A"))
        compare(Brand.muted, expected("#536358", "#9BB0A1"))
        compare(Brand.line, expected("#D6DED2", "#2C4636"))
        compare(Brand.soft, expected("#E9EFE3", "#21392C"))
        compare(Brand.live, expected("#3F803E", "#7FD17A"))
        compare(Brand.accent, expected("#315C37", "#C9F4A1"))
        compare(Brand.warn, expected("#B4690E", "#E6A756"))
        compare(Brand.tile, expected("#193C2B", "#285A41"))
        // The fixed colours do not change.
        compare(Brand.green, Qt.color("#193C2B"))
        compare(Brand.lime, Qt.color("#C9F4A1"))
        compare(Brand.scheme.source, "environment")
    }

    function test_text_styles_are_in_pixels() {
        compare(Type.body.pixelSize, 12)
        compare(Type.bodyMedium.weight, Font.Medium)
        compare(Type.body.weight, Font.Normal)
        compare(Type.monoDetail.weight, Font.Normal)
        compare(Type.monoCaption.family, Type.monoFamily)
        fuzzyCompare(Type.capsCaption.letterSpacing, 0.7, 0.02)
        fuzzyCompare(Type.wordmark.letterSpacing, -0.5, 0.02)
    }

    function test_button_faces() {
        const secondary = createTemporaryObject(buttonComponent, testCase)
        compare(secondary.height, 27)
        compare(secondary.fill, Brand.surface)
        compare(secondary.borderColor, Brand.line)
        compare(secondary.labelColor, Brand.ink)
        secondary.width = 80
        compare(secondary.contentItem.truncated, true)
        compare(secondary.contentItem.lineCount, 1)
        const primary = createTemporaryObject(buttonComponent, testCase, { primary: true })
        compare(primary.fill, Brand.primary)
        compare(primary.labelColor, Brand.primaryLabel)
        compare(primary.contentItem.color, Brand.primaryLabel)
        compare(primary.borderColor, Qt.color("transparent"))
        mouseMove(primary, 5, 5)
        tryCompare(primary, "hovered", true)
        compare(primary.fill, Brand.primaryHover)
        primary.enabled = false
        compare(primary.opacity, 0.48)
    }

    function test_metric_pill_border() {
        const plain = createTemporaryObject(metricComponent, testCase)
        compare(plain.border.width, 0)
        const outlined = createTemporaryObject(metricComponent, testCase, { borderColor: Brand.warn })
        compare(outlined.border.width, 1)
    }
}
