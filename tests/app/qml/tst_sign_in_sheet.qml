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
}
