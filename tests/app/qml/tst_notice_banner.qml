import QtQuick
import QtTest
import OltoDrive
import OltoDriveTest

// The banner of the app's real command session.
TestCase {
    id: testCase
    name: "NoticeBanner"
    width: 384
    height: 200
    when: windowShown
    visible: true

    Component { id: bannerComponent; NoticeBanner { width: 384 } }

    function cleanup() { SessionKnobs.reset() }

    function test_takes_no_space_without_a_notice() {
        const banner = createTemporaryObject(bannerComponent, testCase)
        verify(!banner.visible)
        compare(banner.implicitHeight, 0)
    }

    function test_information_and_error() {
        const banner = createTemporaryObject(bannerComponent, testCase)
        CommandSession.show("Synced", false)
        verify(banner.visible)
        verify(banner.implicitHeight > 0)
        compare(banner.tint, Brand.live)
        CommandSession.show("Sync failed", true)
        compare(banner.tint, Brand.warn)
    }

    function test_long_notice_stops_at_three_lines() {
        const notice = "A notice that goes on. ".repeat(40)
        CommandSession.show(notice, false)
        const banner = createTemporaryObject(bannerComponent, testCase)
        const text = findChild(banner, "noticeText")
        verify(text.contentHeight > text.height)
        verify(banner.implicitHeight < 4 * text.font.pixelSize * 1.5 + 16)
        compare(text.text, notice)
    }

    function test_dismiss() {
        CommandSession.show("Synced", false)
        const banner = createTemporaryObject(bannerComponent, testCase)
        mouseClick(findChild(banner, "dismissNotice"))
        compare(CommandSession.notice, "")
        verify(!banner.visible)
    }
}
