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
    }

    function test_relative_time_reads_stamps() {
        compare(Formats.relativeISO8601("not a date"), "not a date")
        compare(Formats.relativeISO8601(new Date(Date.now() - 3 * 86400000 - 60000).toISOString()), "3 days ago")
    }

    function test_first_characters_are_graphemes() {
        compare(Formats.firstCharacters("e\u0301clair", 1), "e\u0301")
        compare(Formats.firstCharacters("2025-03-04T10:20:30Z", 10), "2025-03-04")
        compare(Formats.firstCharacters("ab", 10), "ab")
    }
}
