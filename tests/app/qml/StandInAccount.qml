import QtQuick

// Carries AccountModel's names for the screens under test.
QtObject {
    property string signInCode: ""
    property string signInAddress: ""

    property var calls: []
    function record(name, argument) { calls = calls.concat([{ name: name, argument: argument }]) }
    function called(name) { return calls.filter(function (call) { return call.name === name }) }

    function signIn() { record("signIn") }
    function signOut() { record("signOut") }
    function cancelSignIn() { record("cancelSignIn"); signInCode = ""; signInAddress = "" }
    function copySignInCode() { record("copySignInCode") }
    function openSignInPage() { record("openSignInPage") }
}
