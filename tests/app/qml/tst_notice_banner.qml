import QtQuick
import QtTest
import OltoDrive

TestCase {
    id: testCase
    name: "NoticeBanner"
    width: 384
    height: 200
    when: windowShown
    visible: true

    Component { id: modelComponent; StandInModel {} }
    Component { id: bannerComponent; NoticeBanner { width: 384 } }

    function test_takes_no_space_without_a_notice() {
        const model = createTemporaryObject(modelComponent, testCase)
        const banner = createTemporaryObject(bannerComponent, testCase, { model: model })
        verify(!banner.visible)
        compare(banner.implicitHeight, 0)
    }

    function test_information_and_error() {
        const model = createTemporaryObject(modelComponent, testCase, { notice: "Synced" })
        const banner = createTemporaryObject(bannerComponent, testCase, { model: model })
        verify(banner.visible)
        verify(banner.implicitHeight > 0)
        compare(banner.tint, Brand.live)
        model.noticeIsError = true
        compare(banner.tint, Brand.warn)
    }

    function test_long_notice_stops_at_three_lines() {
        const notice = "A notice that goes on. ".repeat(40)
        const model = createTemporaryObject(modelComponent, testCase, { notice: notice })
        const banner = createTemporaryObject(bannerComponent, testCase, { model: model })
        const text = findChild(banner, "noticeText")
        verify(text.contentHeight > text.height)
        verify(banner.implicitHeight < 4 * text.font.pixelSize * 1.5 + 16)
        compare(text.text, notice)
    }

    function test_dismiss() {
        const model = createTemporaryObject(modelComponent, testCase, { notice: "Synced" })
        const banner = createTemporaryObject(bannerComponent, testCase, { model: model })
        mouseClick(findChild(banner, "dismissNotice"))
        compare(model.called("dismissNotice").length, 1)
        verify(!banner.visible)
    }
}
