import QtQuick
import QtTest
import OltoDrive

// Run under a locale with a decimal comma and "." grouping (de_DE.UTF-8).
TestCase {
    name: "Formats"

    function init() {
        if (Qt.locale().decimalPoint !== ",")
            skip("needs a locale with a decimal comma")
    }

    function test_byte_text_keeps_the_full_stop() {
        compare(Formats.byteText(1536), "1.5 KB")
        compare(Formats.byteText(1024), "1.0 KB")
        compare(Formats.byteText(102400), "100 KB")
        compare(Formats.byteText(1023), "1023 B")
    }

    function test_count_text_groups_by_the_locale() {
        compare(Formats.countText(1234567), "1.234.567")
        compare(Formats.countText(2.5), "2")
        compare(Formats.countText(0), "0")
        compare(Formats.fileCountText(1), "1 file")
        compare(Formats.fileCountText(0.6), "1 file")
        compare(Formats.fileCountText(0), "0 files")
        compare(Formats.fileCountText(1234567), "1.234.567 files")
    }
}
