import QtQuick
import QtTest
import OltoDrive
import OltoDriveTest

// The device-code sheet from a stand-in account: the code and its copy
// button, reopening the page and cancelling.
TestCase {
    id: testCase
    name: "SignInSheet"
    width: 310
    height: 400
    when: windowShown
    visible: true

    Component { id: accountComponent; StandInAccount {} }
    Component { id: sheetComponent; SignInSheet {} }

    function makeSheet(properties) {
        const account = createTemporaryObject(accountComponent, testCase, properties || {})
        const sheet = createTemporaryObject(sheetComponent, testCase, { account: account })
        verify(sheet)
        waitForRendering(sheet)
        return sheet
    }

    function test_shows_the_code_with_its_actions() {
        const sheet = makeSheet({ waitingCode: "ABCD-EFGH", waitingAddress: "https://quenlatch.example/device" })
        compare(findChild(sheet, "signInCode").text, "ABCD-EFGH")
        verify(findChild(sheet, "copyCode").visible)
        mouseClick(findChild(sheet, "copyCode"))
        compare(sheet.account.called("copySignInCode").length, 1)
        mouseClick(findChild(sheet, "openPageAgain"))
        compare(sheet.account.called("openSignInPage").length, 1)
        mouseClick(findChild(sheet, "cancelSignIn"))
        compare(sheet.account.called("cancelSignIn").length, 1)
        compare(findChild(sheet, "signInCode").text, "")
    }

    function test_without_a_code_there_is_nothing_to_copy() {
        const sheet = makeSheet({})
        compare(findChild(sheet, "signInCode").text, "")
        verify(!findChild(sheet, "copyCode").visible)
    }

    // Where no browser took the page, the sheet says so and gives the
    // address to open by hand; it never speaks of a page that opened.
    function test_a_page_no_browser_opened_gives_the_address() {
        const sheet = makeSheet({ waitingCode: "ABCD-EFGH", waitingAddress: "https://quenlatch.example/device" })
        const hint = findChild(sheet, "signInHint")
        verify(hint.text.indexOf("on the page that opened") >= 0)
        verify(!findChild(sheet, "signInAddress").visible)
        sheet.account.pageFailed = true
        verify(hint.text.indexOf("page that opened") < 0, hint.text)
        verify(hint.text.startsWith("No browser opened the sign-in page."), hint.text)
        compare(findChild(sheet, "signInAddress").text, "https://quenlatch.example/device")
        verify(findChild(sheet, "signInAddress").visible)
        mouseClick(findChild(sheet, "copyAddress"))
        compare(sheet.account.called("copySignInAddress").length, 1)
        // A new sign-in's page is handed over afresh.
        sheet.account.waitingAddress = "https://quenlatch.example/device2"
        verify(!findChild(sheet, "signInAddress").visible)
    }
}
