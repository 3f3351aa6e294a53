import QtQuick
import QtQuick.Window
import OltoDrive
import OltoDriveTest
import "../qml"
import "../qml/Overviews.js" as Overviews

// Draws the settings window in several states, each whole (the window's
// column grown to its content) as "settings-<state>-<scheme>.png", then
// the sign-in sheet and the app's own file panel (where the desktop has no
// chooser) saving a backup and choosing a workspace, into `outputDirectory`.
QtObject {
    id: shooter

    required property string outputDirectory
    readonly property string scheme: Brand.dark ? "dark" : "light"
    // An overview as the program prints one, with `extra` over it.
    function overview(extra) {
        const base = { disk: { available_bytes: 120e9 }, usage: { storage_bytes: 2.4e9, files: 1204 },
                       workspace: { workspace_id: "9f3c2a1e-4b7d-4e55-8a11-2f6c0d9e7b31", head_revision: "12",
                                    revision_count: "12", key_provider: "0600-file" } }
        for (const key in extra)
            base[key] = extra[key]
        return Overviews.ready(base)
    }

    readonly property var scenes: [
        { name: "fresh", model: { loaded: true, overview: shooter.overview({}) },
          recovery: { givenStatus: { configured: false, workspace_id: "9f3c2a1e-4b7d-4e55-8a11-2f6c0d9e7b31" } },
          release: {} },
        { name: "revealed", session: { busy: "Generating recovery key…", notice: "Zero-knowledge recovery key ready — store it safely in 1Password or offline" },
          model: { loaded: true, overview: shooter.overview({
              account: { signed_in: true, profile: { email: "ada@example.com", display_name: "Ada Lovelace",
                         organization: "Analytical Engines", role: "owner", verification_required: false,
                         expires_at: "2027-01-15T10:00:00Z" } },
              workspace: { workspace_id: "9f3c2a1e-4b7d-4e55-8a11-2f6c0d9e7b31", head_revision: "12", revision_count: "12",
                           key_provider: "0600-file" },
              hosted: { connected: true, drive_id: "drv_01HZX9K2V7C3M4Q8R6T0YB5N2P", edge_url: "https://edge.quenlatch.example/v1/drives/drv_01HZX9K2V7C3M4Q8R6T0YB5N2P",
                        remote_revision: 12, pending_offline_commits: 2, last_sync_at: Math.floor(Date.now() / 1000) - 3600 },
              cloud: { connected: true, credentials_saved: true, snapshot: { head_revision: 42, created_at: "2026-12-17T00:00:00Z" } },
              recovery: { configured: true },
              disk: { available_bytes: 8e9 }, usage: { storage_bytes: 90e9, files: 18234 },
              speed: { write_mb_per_second: 412, read_mb_per_second: 1890, small_files_per_second: 3120,
                       measured_at: Date.now() / 1000 - 300, native: true } }) },
          recovery: { givenStatus: { configured: true, fingerprint: "qlrk-fp-557e7e2dff487820", kdf: "argon2id+hkdf-sha256" },
                      givenRevealed: { recovery_key: "qlrk-axar-xx2m-yzyn-edyp-rdky-nce2-7mqa-k3fd-ts9w",
                                          mnemonic_24_words: "alarm angle water office grow harbor destroy valve stereo crowd charge antique auto forward brave clock equal hamster maximum trade sadness moment embody wrestle" },
                      givenCredential: "cxosGsRyNi1GgwWmhQDjT9I+L+VAEeACtK76EgSg0yM=", givenBackupName: "OltoDrive-2026-12-17.qlb" },
          release: { offered: { latest: "0.3.0" }, checkMessage: "Olto Drive 0.3.0 is available" } },
        { name: "plaintext", revealKeys: true, model: { loaded: true, overview: shooter.overview({
              cloud: { connected: false, credentials_saved: true, error: "The bucket answered 403 Forbidden: the access key was revoked or its policy no longer lets it write snapshots." },
              recovery: { configured: true } }) },
          recovery: { givenStatus: { configured: true, fingerprint: "qlrk-fp-557e7e2dff487820", kdf: "argon2id+hkdf-sha256" },
                      givenRevealed: { recovery_key: "qlrk-axar-xx2m-yzyn-edyp-rdky-nce2-7mqa-k3fd-ts9w",
                                          mnemonic_24_words: "alarm angle water office grow harbor destroy valve stereo crowd charge antique auto forward brave clock equal hamster maximum trade sadness moment embody wrestle" },
                      givenCredential: "cxosGsRyNi1GgwWmhQDjT9I+L+VAEeACtK76EgSg0yM=" },
          release: { checking: true } },
        { name: "no-overview", model: { loaded: true, overview: null }, recovery: {},
          release: { checkMessage: "You're up to date (v0.2.0)" } },
        { name: "rotate", rotate: true, model: { loaded: true, overview: shooter.overview({ recovery: { configured: true } }) },
          recovery: {}, release: {} },
        { name: "reveal-failure", model: { loaded: true, overview: shooter.overview({ recovery: { configured: true } }) },
          recovery: { givenFailure: "A new recovery key was made, but Olto Drive couldn't read the program's answer in full. Your earlier recovery key no longer works. Save the new key shown in the recovery card now.",
                      givenRevealed: { recovery_key: "qlrk-axar-xx2m-yzyn-edyp-rdky-nce2-7mqa-k3fd-ts9w" } },
          release: {} }
    ]

    property int index: 0
    property var current: null

    readonly property Component modelComponent: Component { StandInDrive {} }
    readonly property Component releaseComponent: Component { StandInRelease {} }
    readonly property Component accountComponent: Component { StandInAccount {} }
    readonly property Component panelsComponent: Component { StandInPanels {} }
    readonly property Component frameComponent: Component {
        Window {
            id: frame
            property alias view: view
            required property var models
            width: 560
            height: 640
            color: Brand.paper
            SettingsView {
                id: view
                anchors.fill: parent
                defaultWorkspacePath: "/home/tester/.quenlatch/workspace"
                model: frame.models[0]
                release: frame.models[1]
                account: frame.models[2]
                recovery: frame.models[3]
                panels: frame.models[4]
            }
        }
    }
    readonly property Component sheetFrameComponent: Component {
        Window {
            id: frame
            required property var account
            property alias sheet: sheet
            width: sheet.implicitWidth
            height: sheet.implicitHeight
            color: Brand.paper
            // The grab takes the items only, not the window's colour.
            Rectangle { anchors.fill: parent; color: Brand.paper }
            SignInSheet { id: sheet; anchors.fill: parent; account: frame.account }
        }
    }

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function shoot() {
        if (index >= scenes.length) {
            shootSheet()
            return
        }
        const scene = scenes[index]
        // What the app's command session shows: a notice, the running action.
        SessionKnobs.stage(scene.session || {})
        const drive = modelComponent.createObject(shooter, { state: scene.model })
        const objects = [drive,
                         releaseComponent.createObject(shooter, scene.release),
                         accountComponent.createObject(shooter, {}),
                         panelsComponent.createObject(shooter, {})]
        // The recovery model goes with its drive.
        const models = objects.slice(0, 3).concat([StandIns.recovery(drive, scene.recovery), objects[3]])
        const frame = frameComponent.createObject(null, { models: models })
        frame.view.revealZeroKnowledgeKey = !!scene.revealKeys
        frame.view.revealBackupKey = !!scene.revealKeys
        frame.show()
        // Popups are drawn in the window as it is; the others grow to show
        // every card once laid out.
        frame.view.confirmRotateRecovery = !!scene.rotate
        current = { frame: frame, objects: objects, grow: !scene.rotate && !scene.recovery.givenFailure,
                    file: outputDirectory + "/settings-" + scene.name + "-" + scheme + ".png" }
        settle.restart()
    }

    function shootSheet() {
        shootSignIn(false, "sign-in-sheet", shootUnopenedSheet)
    }

    // No browser took the page: the sheet offers its address instead.
    function shootUnopenedSheet() {
        shootSignIn(true, "sign-in-sheet-unopened", shootSavePanel)
    }

    function shootSignIn(pageFailed, name, then) {
        const account = accountComponent.createObject(shooter, { waitingCode: "WDJB-MJHT", waitingAddress: "https://quenlatch.example/device" })
        // Set last: a new code or address starts with the page not yet failed.
        account.pageFailed = pageFailed
        const frame = sheetFrameComponent.createObject(null, { account: account })
        frame.show()
        current = { frame: frame, objects: [account], file: outputDirectory + "/" + name + "-" + scheme + ".png",
                    then: then }
        settle.restart()
    }

    // A folder whose listing is the same on every run here.
    function shootSavePanel() {
        const panel = filePanelComponent.createObject(null, {
            title: "Export Encrypted Backup", saving: true, folders: shooter,
            nameFilters: ["Olto Drive backup (*.qlb)"],
            selectedFile: "file:///usr/share/fonts/OltoDrive-2026-12-17.qlb" })
        panel.open()
        // Its content item is not the engine's to grab; the panel's own content is.
        current = { frame: panel, grabbed: shooter.find(panel.contentItem, "panelContent"), objects: [],
                    file: outputDirectory + "/file-panel-save-" + scheme + ".png", then: shootFilePanel }
        settle.restart()
    }

    // A folder of the system's, its second folder selected.
    function shootFilePanel() {
        const panel = filePanelComponent.createObject(null, { title: "Choose a Workspace Folder", acceptLabel: "Use Workspace",
                                                               currentFolder: "file:///usr/share" })
        panel.open()
        current = { frame: panel, grabbed: shooter.find(panel.contentItem, "panelContent"), objects: [],
                    select: shooter.find(panel.contentItem, "folderList"),
                    file: outputDirectory + "/file-panel-" + scheme + ".png", last: true }
        settle.restart()
    }
    readonly property Component filePanelComponent: Component { FilePanel {} }

    readonly property Timer settle: Timer {
        interval: 500
        onTriggered: {
            const shot = shooter.current
            // A row is selected once the folder is read.
            if (shot.select) {
                shot.select.currentIndex = 1
                shot.select = null
                restart()
                return
            }
            if (shot.grow) {
                const scroll = shooter.find(shot.frame.view, "settingsScroll")
                shot.frame.height = 640 + Math.max(0, scroll.contentHeight - scroll.height)
                shot.grow = false
                restart()
                return
            }
            (shot.grabbed || shot.frame.contentItem.Window.contentItem).grabToImage(function (result) {
                if (!result.saveToFile(shot.file))
                    console.error("could not write " + shot.file)
                shot.frame.destroy()
                for (const object of shot.objects)
                    object.destroy()
                if (shot.last) {
                    Qt.quit()
                    return
                }
                if (shot.then) {
                    shot.then()
                    return
                }
                shooter.index += 1
                shooter.shoot()
            })
        }
    }

    Component.onCompleted: shoot()
}
