import QtQuick
import QtTest
import OltoDrive
import OltoDriveTest
import "Overviews.js" as Overviews

// The settings window's cards from stand-in models: the recovery key's
// status, button and masked panel, the archive credential, the storage
// meter, the update line, the account card, and what showing it loads.
TestCase {
    id: testCase
    name: "SettingsView"
    width: 560
    // Tall enough that every card is on screen for the clicks.
    height: 2000
    when: windowShown
    visible: true

    Component { id: modelComponent; StandInDrive {} }
    Component { id: releaseComponent; StandInRelease {} }
    Component { id: accountComponent; StandInAccount {} }
    Component { id: launchAtLoginComponent; StandInLaunchAtLogin {} }
    Component { id: panelsComponent; StandInPanels {} }
    Component { id: viewComponent; SettingsView {} }

    property var views: []
    function cleanup() {
        for (const view of views)
            view.destroy()
        views = []
        SessionKnobs.reset()
    }

    function makeView(model, recovery, release, account, launchAtLogin) {
        const drive = createTemporaryObject(modelComponent, testCase, { state: model || {} })
        const view = createTemporaryObject(viewComponent, testCase, {
            launchAtLogin: createTemporaryObject(launchAtLoginComponent, testCase, launchAtLogin || {}),
            model: drive,
            recovery: StandIns.recovery(drive, recovery || {}),
            release: createTemporaryObject(releaseComponent, testCase, release || {}),
            account: createTemporaryObject(accountComponent, testCase, account || {}),
            panels: createTemporaryObject(panelsComponent, testCase),
            height: 2000,
            defaultWorkspacePath: "/home/tester/.quenlatch/workspace"
        })
        verify(view)
        views.push(view)
        waitForRendering(view)
        return view
    }

    function child(view, name) {
        const item = findChild(view, name)
        verify(item, name)
        return item
    }

    // "Done" shows only where the window can be closed, and asks for it.
    function test_done_asks_to_close() {
        const view = makeView({ loaded: true, overview: Overviews.ready() })
        verify(!child(view, "done").visible)
        let asked = 0
        view.closeRequested.connect(function () { asked += 1 })
        view.closable = true
        verify(child(view, "done").visible)
        mouseClick(child(view, "done"))
        compare(asked, 1)
    }

    function test_a_notice_moves_no_card() {
        const view = makeView({ overview: { configured: true, workspace_exists: true } })
        const scroll = child(view, "settingsScroll")
        const before = scroll.y
        CommandSession.show("Backup saved", false)
        const banner = child(view, "settingsNotice")
        tryVerify(function () { return banner.visible && banner.height > 0 })
        compare(scroll.y, before)
        verify(banner.y >= scroll.y)
    }

    function test_recovery_status_against_the_overview() {
        const table = [
            { status: null, overview: { configured: true }, pill: "Configured", button: "Rotate Key…", primary: false },
            { status: { configured: false }, overview: { configured: true }, pill: "Not saved", button: "Generate Key", primary: true },
            { status: { note: "n" }, overview: { configured: true }, pill: "Configured", button: "Rotate Key…", primary: false },
            { status: null, overview: null, pill: "Not saved", button: "Generate Key", primary: true }
        ]
        for (const row of table) {
            const overview = Overviews.ready(row.overview ? { recovery: row.overview } : { recovery: null })
            const view = makeView({ loaded: true, overview: overview }, { givenStatus: row.status })
            compare(child(view, "recoveryPill").text, row.pill)
            compare(child(view, "recoveryButton").text, row.button)
            compare(child(view, "recoveryButton").primary, row.primary)
        }
    }

    function test_key_identifier_line() {
        const withKdf = makeView({ loaded: true, overview: Overviews.ready({ recovery: { configured: true, key_id: "kid" } }) },
                                 { givenStatus: { fingerprint: "qlrk-fp-1", key_id: "k2", kdf: "argon2id" } })
        compare(child(withKdf, "recoveryKeyId").text, "Key ID: qlrk-fp-1 · argon2id")
        const fromOverview = makeView({ loaded: true, overview: Overviews.ready({ recovery: { configured: true, key_id: "kid" } }) })
        compare(child(fromOverview, "recoveryKeyId").text, "Key ID: kid")
        const empty = makeView({ loaded: true, overview: Overviews.ready() }, { givenStatus: { fingerprint: "" } })
        verify(!child(empty, "recoveryKeyId").visible)
    }

    function test_recovery_button_is_disabled_while_busy_or_without_a_workspace() {
        SessionKnobs.setBusy("Syncing…")
        verify(!child(makeView({ loaded: true, overview: Overviews.ready() }), "recoveryButton").enabled)
        SessionKnobs.setBusy("")
        verify(!child(makeView({ loaded: true, overview: null }), "recoveryButton").enabled)
        verify(!child(makeView({ loaded: true, overview: Overviews.firstRun() }), "recoveryButton").enabled)
        verify(child(makeView({ loaded: true, overview: Overviews.ready() }), "recoveryButton").enabled)
    }

    function test_generate_and_rotate() {
        const fresh = makeView({ loaded: true, overview: Overviews.ready() })
        fresh.revealZeroKnowledgeKey = true
        mouseClick(child(fresh, "recoveryButton"))
        compare(fresh.recovery.called("revealRecoveryKey").length, 1)
        verify(!fresh.revealZeroKnowledgeKey)

        const configured = makeView({ loaded: true, overview: Overviews.ready({ recovery: { configured: true } }) })
        configured.revealZeroKnowledgeKey = true
        mouseClick(child(configured, "recoveryButton"))
        verify(configured.confirmRotateRecovery)
        compare(configured.recovery.called("revealRecoveryKey").length, 0)
        tryVerify(function () { return child(configured, "rotateDialog").opened })
        mouseClick(child(configured, "generateNewKey"))
        compare(configured.recovery.called("revealRecoveryKey").length, 1)
        verify(!configured.revealZeroKnowledgeKey)
        tryVerify(function () { return !configured.confirmRotateRecovery })
    }

    function test_revealed_key_is_masked_until_asked() {
        const key = "qlrk-abcd-efgh-ijkl"
        const view = makeView({ loaded: true, overview: Overviews.ready() },
                              { givenRevealed: { recovery_key: key, mnemonic_24_words: "alarm angle water", workspace_id: "ws" } })
        verify(child(view, "revealedKeyPanel").visible)
        const keyBox = child(view, "recoveryKeyBox")
        compare(keyBox.text, "qlrk-" + "•".repeat(32))
        compare(child(view, "recoveryPhraseBox").text, "•••• •••• •••• •••• •••• •••• (click Show Plaintext to view)")
        mouseClick(child(view, "toggleRecoveryPlaintext"))
        compare(keyBox.text, key)
        compare(child(view, "recoveryPhraseBox").text, "alarm angle water")
        mouseClick(child(view, "copyRecoveryKey"))
        compare(view.recovery.called("copySecret")[0].argument, [key, "Copied recovery key to clipboard"])
        mouseClick(child(view, "copyRecoveryPhrase"))
        compare(view.recovery.called("copySecret")[1].argument, ["alarm angle water", "Copied 24-word recovery phrase to clipboard"])
        mouseClick(child(view, "saveRecoveryKey"))
        compare(view.panels.asked[0].name, "OltoDrive-ZK-Recovery-2026-12-15.txt")
        compare(view.panels.asked[0].acceptLabel, "Save Key")
        compare(view.recovery.called("exportTextSecretFile")[0].argument,
                ["Olto Drive Zero-Knowledge Recovery Key\nWorkspace: ws\nKey: " + key
                 + "\n24-Word Phrase: alarm angle water\n", "file:///tmp/OltoDrive-ZK-Recovery-2026-12-15.txt"])
        mouseClick(child(view, "clearRecoveryKey"))
        verify(!view.revealZeroKnowledgeKey)
        verify(!child(view, "revealedKeyPanel").visible)
    }

    function test_panel_needs_a_key_and_the_phrase_block_a_phrase() {
        const noKey = makeView({ loaded: true, overview: Overviews.ready() }, { givenRevealed: { mnemonic_24_words: "a b" } })
        verify(!child(noKey, "revealedKeyPanel").visible)
        const noPhrase = makeView({ loaded: true, overview: Overviews.ready() },
                                  { givenRevealed: { recovery_key: "qlrk-x", mnemonic_24_words: "" } })
        verify(!child(noPhrase, "copyRecoveryPhrase").visible)
        verify(!child(noPhrase, "recoveryPhraseBox").parent.visible)
    }

    function test_archive_credential() {
        const view = makeView({ loaded: true, overview: Overviews.ready() },
                              { givenCredential: "a".repeat(20), givenBackupName: "OltoDrive-2026-12-15.qlb" })
        verify(child(view, "credentialPanel").visible)
        compare(child(view, "credentialBox").text, "•".repeat(20))
        compare(child(view, "backupFileName").text, "· OltoDrive-2026-12-15.qlb")
        mouseClick(child(view, "toggleCredential"))
        compare(child(view, "credentialBox").text, "a".repeat(20))
        mouseClick(child(view, "saveCredential"))
        compare(view.panels.asked[0].name, "OltoDrive-BackupKey-2026-12-15.txt")
        compare(view.recovery.called("exportTextSecretFile")[0].argument,
                ["a".repeat(20) + "\n", "file:///tmp/OltoDrive-BackupKey-2026-12-15.txt"])
        mouseClick(child(view, "clearCredential"))
        verify(!view.revealBackupKey)
        verify(!child(view, "credentialPanel").visible)

        const noName = makeView({ loaded: true, overview: Overviews.ready() }, { givenCredential: "b".repeat(8) })
        verify(!child(noName, "backupFileName").visible)
        compare(child(noName, "credentialBox").text, "•".repeat(16))
    }

    // As a backup ends: the panel and its file name appear on a window
    // already shown, the name beside the label, never over it.
    function test_archive_credential_made_while_shown() {
        const view = makeView({ loaded: true, overview: Overviews.ready() }, {})
        verify(!child(view, "credentialPanel").visible)
        view.recovery.givenCredential = "a".repeat(20)
        view.recovery.givenBackupName = "OltoDrive-2026-12-15.qlb"
        const label = child(view, "credentialLabel")
        const name = child(view, "backupFileName")
        tryVerify(function () {
            return name.visible && name.width > 0
                   && name.mapToItem(view, 0, 0).x >= label.mapToItem(view, label.width, 0).x
        }, 2000, "the file name starts after the label")
    }

    function test_exports_are_disabled_while_busy_and_ask_for_a_file() {
        SessionKnobs.setBusy("Syncing…")
        const busy = makeView({ loaded: true, overview: Overviews.ready() }, { givenCredential: "c".repeat(20) })
        verify(!child(busy, "exportBackup").enabled)
        verify(!child(busy, "exportBundle").enabled)
        verify(child(busy, "saveCredential").enabled)
        SessionKnobs.setBusy("")
        const idle = makeView({ loaded: true, overview: Overviews.ready() })
        mouseClick(child(idle, "exportBackup"))
        compare(idle.panels.asked[0].name, "OltoDrive-2026-12-15.qlb")
        compare(idle.recovery.called("saveBackup")[0].argument, "file:///tmp/OltoDrive-2026-12-15.qlb")
        mouseClick(child(idle, "exportBundle"))
        compare(idle.panels.asked[1].name, "OltoDrive-Doctor-2026-12-15.json")
    }

    function test_storage_meter_and_caption() {
        const empty = makeView({ loaded: true, overview: Overviews.ready({ usage: null, disk: { available_bytes: 0 } }) })
        compare(child(empty, "storageUsed").text, "0 B used")
        compare(child(empty, "storageFiles").text, "0 files")
        compare(child(empty, "storageFree").text, "0 B free on this computer")
        compare(child(empty, "meterFill").width, 4)
        compare(child(empty, "storageMeter").fillColor, Brand.primary)

        const full = makeView({ loaded: true, overview: Overviews.ready({ usage: { storage_bytes: 95, files: 1 }, disk: { available_bytes: 5 } }) })
        compare(child(full, "storageMeter").fillColor, Brand.warn)
        const edge = makeView({ loaded: true, overview: Overviews.ready({ usage: { storage_bytes: 90, files: 1 }, disk: { available_bytes: 10 } }) })
        compare(child(edge, "storageMeter").fillColor, Brand.primary)
    }

    function test_speed_lines() {
        const view = makeView({ loaded: true, overview: Overviews.ready({ disk: { available_bytes: 1 },
            speed: { write_mb_per_second: 412, read_mb_per_second: 1890, small_files_per_second: 3120,
                     measured_at: Date.now() / 1000 - 300 } }) })
        // Grouped as the locale groups (none under C.UTF-8).
        compare(child(view, "speedFigures").text, "↑ 412 MB/s  ↓ " + Formats.countText(1890) + " MB/s  ·  "
                + Formats.countText(3120) + " files/s")
        compare(child(view, "speedMeasured").text, "Measured 5 minutes ago on folder")
        mouseClick(child(view, "runSpeedTest"))
        compare(view.model.called("testSpeed").length, 1)
    }

    function test_update_line_priority() {
        const host = "releases.quenlatch.com"
        compare(child(makeView({}, {}, {}), "updateStatus").text, "Checks " + host + " automatically once a day.")
        compare(child(makeView({}, {}, { checkMessage: "You're up to date (v0.2.0)" }), "updateStatus").text,
                "You're up to date (v0.2.0)")
        const offered = makeView({}, {}, { offered: { latest: "0.3.0" }, checkMessage: "m" })
        compare(child(offered, "updateStatus").text, "Version 0.3.0 is available on " + host + ".")
        verify(child(offered, "downloadUpdate").visible)
        mouseClick(child(offered, "downloadUpdate"))
        compare(offered.release.called("openUpdate").length, 1)
        const checking = makeView({}, {}, { offered: { latest: "0.3.0" }, checkMessage: "m", checking: true })
        compare(child(checking, "updateStatus").text, "Checking " + host + "…")
        verify(!child(checking, "checkForUpdates").enabled)
        const idle = makeView({}, {}, {})
        verify(!child(idle, "downloadUpdate").visible)
        compare(child(idle, "appVersion").text, "Olto Drive v0.2.0")
        mouseClick(child(idle, "checkForUpdates"))
        compare(idle.release.called("checkForUpdate")[0].argument, true)
    }

    function test_account_card() {
        function profileView(profile) {
            return makeView({ loaded: true, overview: Overviews.ready({ account: { signed_in: true, profile: profile } }) })
        }
        const named = profileView({ display_name: "ada", organization: "", verification_required: false })
        compare(child(named, "avatarLetter").text, "A")
        compare(child(named, "accountName").text, "ada")
        compare(child(named, "accountDetail").text, "")
        verify(!child(named, "accountExpiry").visible)
        verify(child(named, "signOut").visible)

        const both = profileView({ email: "zed@example.com", display_name: "Ada", organization: "Acme", role: "owner",
                                   verification_required: false })
        compare(child(both, "accountName").text, "Ada")
        compare(child(both, "accountDetail").text, "zed@example.com · Acme")
        compare(child(both, "accountRole").text, "Owner")
        compare(child(both, "avatarLetter").text, "Z")

        const none = profileView({ display_name: "", organization: "", verification_required: false })
        compare(child(none, "accountName").text, "Quenlatch Account")
        compare(child(none, "avatarLetter").text, "Q")

        const noProfile = makeView({ loaded: true, overview: Overviews.ready({ account: { signed_in: true } }) })
        verify(child(noProfile, "signIn").visible)
        verify(!child(noProfile, "signOut").visible)
        mouseClick(child(noProfile, "signIn"))
        compare(noProfile.account.called("signIn").length, 1)
        SessionKnobs.setBusy("x")
        verify(!child(makeView({ loaded: true, overview: Overviews.ready() }), "signIn").enabled)
    }

    function test_showing_loads_the_recovery_status_only_for_an_open_workspace() {
        const open = makeView({ loaded: true, overview: Overviews.ready() })
        open.contentShown()
        compare(open.recovery.called("loadRecoveryStatus").length, 1)
        const locked = makeView({ loaded: true, overview: Overviews.locked() })
        locked.contentShown()
        compare(locked.recovery.called("loadRecoveryStatus").length, 0)
        const none = makeView({ loaded: true, overview: null })
        none.contentShown()
        compare(none.recovery.called("loadRecoveryStatus").length, 0)
        // Launch at login is read again each time, whatever the workspace.
        for (const view of [open, locked, none])
            compare(view.launchAtLogin.called("reread").length, 1)
    }

    function test_a_reveal_failure_blocks_until_read() {
        const view = makeView({ loaded: true, overview: Overviews.ready() },
                              { givenFailure: "A new recovery key was made, but …" })
        tryVerify(function () { return child(view, "revealFailureDialog").opened })
        compare(child(view, "revealFailureText").text, "A new recovery key was made, but …")
    }

    function test_workspace_card() {
        const atDefault = makeView({ loaded: true, overview: Overviews.ready() })
        verify(!child(atDefault, "resetWorkspace").visible)
        compare(child(atDefault, "workspacePath").text, "~/.quenlatch/workspace")
        const elsewhere = makeView({ loaded: true, overview: Overviews.ready(), workspacePath: "/home/tester/.quenlatch/workspace/" })
        verify(child(elsewhere, "resetWorkspace").visible)
        // The model asks in its own panel.
        mouseClick(child(elsewhere, "changeWorkspace"))
        compare(elsewhere.model.called("askForWorkspace").length, 1)
        const on = makeView({ loaded: true, overview: Overviews.ready() }, {}, {}, {}, { entryEnabled: true })
        verify(child(on, "launchAtLogin").checked)
        mouseClick(child(on, "launchAtLogin"))
        compare(on.launchAtLogin.called("toggle").length, 1)
        // The switch shows the entry's state, not the click.
        verify(child(on, "launchAtLogin").checked)
        // Off and on, the switch is drawn in the scheme's colours.
        for (const view of [atDefault, on]) {
            const toggle = child(view, "launchAtLogin")
            const track = child(toggle, "track")
            const knob = child(toggle, "knob")
            compare(track.color, toggle.checked ? Brand.primary : Brand.line)
            compare(knob.color, toggle.checked ? Brand.primaryLabel : Brand.surface)
            compare(knob.border.width, toggle.checked ? 0 : 1)
        }
        verify(!child(atDefault, "launchAtLogin").checked)
    }
}
