import QtQuick
import OltoDriveTest

// Carries RecoveryModel's names for the screens under test.
QtObject {
    property var recoveryStatus: null
    property var revealedRecovery: null
    readonly property string revealedKey: revealedRecovery && revealedRecovery.recovery_key ? revealedRecovery.recovery_key : ""
    readonly property string revealedPhrase: revealedRecovery && revealedRecovery.mnemonic_24_words
                                             ? revealedRecovery.mnemonic_24_words : ""
    // The model whose overview the key's presentation reads beside the status.
    property var drive: null
    readonly property var keyPresentation: Presenter.presentRecoveryKey(drive ? drive.overview : null, recoveryStatus)
    property string revealFailure: ""
    property string lastRecoveryKey: ""
    property string lastBackupFilename: ""
    property string unreadableReceipt: ""
    readonly property string recoveryKeyMask: "qlrk-" + "•".repeat(32)
    readonly property string recoveryPhraseMask: "•••• •••• •••• •••• •••• •••• (click Show Plaintext to view)"

    property var calls: []
    function record(name, argument) { calls = calls.concat([{ name: name, argument: argument }]) }
    function called(name) { return calls.filter(function (call) { return call.name === name }) }

    function loadRecoveryStatus() { record("loadRecoveryStatus") }
    function revealRecoveryKey() { record("revealRecoveryKey") }
    function clearRevealedRecovery() { record("clearRevealedRecovery"); revealedRecovery = null }
    function dismissRevealFailure() { record("dismissRevealFailure"); revealFailure = "" }
    function recoveryKeyFileText() { return "Key: " + revealedRecovery.recovery_key + "\n" }
    function copySecret(text, label) { record("copySecret", [text, label]) }
    function copyRecoveryKey() { record("copyRecoveryKey") }
    function copyUnreadableReceipt() { record("copyUnreadableReceipt") }
    function exportRecoveryKeyFile(file) { record("exportRecoveryKeyFile", file) }
    function clearRecoveryKey() { record("clearRecoveryKey"); lastRecoveryKey = ""; lastBackupFilename = "" }
    function credentialMask(credential) { return "•".repeat(Math.min(36, Math.max(16, credential.length))) }
    function suggestedFileName(prefix, extension) { return prefix + "-2026-12-15." + extension }
    function exportTextSecretFile(text, file) { record("exportTextSecretFile", [text, file]) }
    function saveBackup(file) { record("saveBackup", file) }
    function exportDoctorBundle(file) { record("exportDoctorBundle", file) }
}
