import QtQuick
import QtQuick.Window
import QtTest
import OltoDrive
import OltoDriveTest
import "Overviews.js" as Overviews

TestCase {
    id: testCase
    name: "DriveView"
    width: WindowSize.mainWidth
    height: 800
    when: windowShown
    visible: true

    Component { id: modelComponent; StandInDrive {} }
    // The drive window the real window operations bring forward. It takes
    // no focus when asked, so it becomes the active window when a test says.
    Component { id: windowComponent; Window { width: 100; height: 100; flags: Qt.Window | Qt.WindowDoesNotAcceptFocus } }
    Component { id: hostComponent; WindowHost {} }
    Component { id: releaseComponent; StandInRelease {} }
    Component { id: conflictsComponent; StandInConflicts {} }
    Component { id: historyComponent; StandInHistory {} }
    Component { id: handoffsComponent; StandInHandoffs {} }
    Component { id: viewComponent; DriveView {} }

    // Views go before their stand-in models, so no binding reads a model that is gone.
    property var views: []
    function cleanup() {
        for (const view of views)
            view.destroy()
        views = []
        SessionKnobs.reset()
    }

    // The sheets the router asked the shell to bring the main window for.
    property var windowRequests: []
    // How often the settings window was asked for.
    property int settingsRequests: 0
    Connections {
        target: SheetRouter
        function onMainWindowRequested() { testCase.windowRequests = testCase.windowRequests.concat([SheetRouter.pendingSheet]) }
    }

    // `session` is what the app's command session shows: {notice, error, busy}.
    // `properties` is the model's state, `historyRows` the history's,
    // `handoffRows` the handoffs' and `update` the release offered.
    function makeView(properties, inWindow, session) {
        SessionKnobs.stage(session || {})
        windowRequests = []
        const state = Object.assign({}, properties)
        const history = createTemporaryObject(historyComponent, testCase,
                                              { historyRows: "historyRows" in state ? state.historyRows : null })
        const handoffs = createTemporaryObject(handoffsComponent, testCase, { handoffRows: state.handoffRows || [] })
        const release = createTemporaryObject(releaseComponent, testCase, { offered: state.update || null })
        delete state.historyRows
        delete state.handoffRows
        delete state.update
        const model = createTemporaryObject(modelComponent, testCase, { state: state })
        // A window of its own, not the test's: its activation is its own.
        const host = createTemporaryObject(hostComponent, testCase,
                                           { window: createTemporaryObject(windowComponent, null) })
        settingsRequests = 0
        host.settingsRequested.connect(function () { testCase.settingsRequests += 1 })
        const actions = StandIns.actions(model, release)
        const conflicts = createTemporaryObject(conflictsComponent, testCase)
        const view = createTemporaryObject(viewComponent, testCase,
                                           { model: model, conflicts: conflicts, historyModel: history,
                                             handoffsModel: handoffs, release: release, host: host,
                                             actions: actions, inWindow: !!inWindow })
        verify(view)
        views.push(view)
        waitForRendering(view)
        return view
    }

    function shown(view, name) {
        const item = findChild(view, name)
        verify(item, name)
        return item.visible
    }

    function test_loading_shows_only_the_indicator() {
        const view = makeView({ loaded: false, update: { latest: "2.0", notes: "" } }, false, { notice: "failed" })
        compare(view.contentState, "loading")
        verify(shown(view, "loading"))
        verify(!shown(view, "noticeBanner"))
        verify(!shown(view, "updateBanner"))
        verify(!shown(view, "unreadableState"))
    }

    function test_failed_load_shows_the_notice_as_message() {
        const view = makeView({ loaded: true }, false, { notice: "olto-drive was not found", error: true })
        compare(view.contentState, "unreadable")
        verify(shown(view, "unreadableState"))
        compare(findChild(findChild(view, "unreadableState"), "stateMessage").text, "olto-drive was not found")
        // Without an overview the notice is not shown as a banner.
        verify(!findChild(view, "noticeBanner").parent.visible)
        const model = view.model
        CommandSession.dismissNotice()
        compare(findChild(findChild(view, "unreadableState"), "stateMessage").text, "")
        mouseClick(findChild(findChild(view, "unreadableState"), "stateButton"))
        compare(model.called("refresh").length, 1)
    }

    function test_first_run_even_when_authorized() {
        const view = makeView({ loaded: true, overview: Overviews.firstRun() })
        compare(view.contentState, "firstRun")
        const state = findChild(view, "firstRunState")
        verify(state.visible)
        compare(findChild(state, "stateTitle").text, "Your encrypted workspace, on this computer")
        verify(findChild(state, "stateMessage").text.startsWith("Create a local drive at ~/OltoDrive. "))
        const button = findChild(state, "stateButton")
        compare(button.text, "Create Encrypted Drive")
        mouseClick(button)
        compare(view.model.called("createDrive").length, 1)
        SessionKnobs.setBusy("Creating your drive…")
        verify(!button.enabled)
    }

    function test_locked_names_the_active_box() {
        const view = makeView({ loaded: true, overview: Overviews.locked() })
        compare(view.contentState, "locked")
        const state = findChild(view, "lockedState")
        compare(findChild(state, "stateTitle").text, "Workspace Locked")
        compare(findChild(state, "stateMessage").text,
                "Unlock this computer for Default. The app never sees your passphrase.")
        mouseClick(findChild(state, "stateButton"))
        compare(view.model.called("unlock").length, 1)
        verify(!findChild(state, "stateCommand").visible)
        verify(!findChild(state, "stateCopyButton").visible)

        // Without a terminal the commands stay on the screen, whole.
        const typed = "olto-drive --workspace ~/.quenlatch/workspace auth login --passphrase-stdin && "
                      + "olto-drive --workspace ~/.quenlatch/workspace --passphrase-stdin status"
        view.model.state = { unlockByHand: typed }
        const command = findChild(state, "stateCommand")
        verify(command.visible)
        compare(command.children[0].text, typed)
        // Wrapped, never cut: every line of the command is in the block.
        tryVerify(function () {
            return command.children[0].lineCount > 1
                   && command.height >= command.children[0].implicitHeight + 16
        })
        mouseClick(findChild(state, "stateCopyButton"))
        compare(CommandSession.notice, "Unlock command copied to clipboard")
    }

    function test_a_setup_the_keyring_refused_offers_setup_again() {
        const view = makeView({ loaded: true, overview: Overviews.locked(), setupUnfinished: true })
        compare(view.contentState, "firstRun")
        verify(!shown(view, "lockedState"))
        const state = findChild(view, "firstRunState")
        compare(findChild(state, "stateTitle").text, "Your drive isn’t set up yet")
        verify(findChild(state, "stateMessage").text.indexOf("keyring") >= 0)
        const button = findChild(state, "stateButton")
        compare(button.text, "Try Again")
        mouseClick(button)
        compare(view.model.called("createDrive").length, 1)
        compare(view.model.called("unlock").length, 0)
    }

    function test_passphrase_lock_reads_as_locked() {
        const view = makeView({ loaded: true, overview: Overviews.ready({}), locked: true })
        compare(view.contentState, "locked")
        view.model.state = { locked: false }
        compare(view.contentState, "ready")
    }

    function test_passphrase_lock_without_an_overview_reads_as_locked() {
        const view = makeView({ loaded: true, locked: true })
        compare(view.contentState, "locked")
        verify(shown(view, "lockedState"))
        verify(!shown(view, "unreadableState"))
        // How the unlock went shows even without an overview.
        CommandSession.show("Couldn’t open a terminal. Run sh -c 'true' yourself", true)
        verify(findChild(view, "noticeBanner").parent.visible)
    }

    function test_stale_overview_says_so() {
        const view = makeView({ loaded: true, overview: Overviews.ready({}) })
        tryVerify(function () { return findChild(view, "staleLine") !== null })
        verify(!findChild(view, "staleLine").visible)
        view.model.state = { overviewStale: true }
        verify(findChild(view, "staleLine").visible)
    }

    function test_the_drives_error_stays_on_the_drive_screen() {
        const view = makeView({ loaded: true, overview: Overviews.ready({}) })
        tryVerify(function () { return findChild(view, "driveErrorLine") !== null })
        verify(!findChild(view, "driveErrorLine").visible)
        view.model.state = { overview: Overviews.ready({ error: "cannot commit \"notes\nplan.txt\": its name holds a line break" }) }
        verify(findChild(view, "driveErrorLine").visible)
        compare(findChild(view, "driveErrorText").text, view.model.driveError)
        view.model.state = { overview: Overviews.ready({}) }
        verify(!findChild(view, "driveErrorLine").visible)
    }

    function test_a_folder_that_cannot_mount_is_detached() {
        const view = makeView({ loaded: true, overview: Overviews.ready({}) })
        tryVerify(function () { return findChild(view, "mountButton") !== null })
        compare(findChild(view, "mountButton").text, "Detach")
    }

    function test_ready_drive() {
        const view = makeView({ loaded: true, overview: Overviews.ready({}) })
        compare(view.contentState, "ready")
        tryVerify(function () { return findChild(view, "storageLine") !== null })
        compare(findChild(view, "mountState").text, "Synced folder")
        compare(findChild(view, "mountButton").text, "Detach")
        compare(findChild(view, "syncStatus").text, "Local Encrypted")
        compare(findChild(view, "headRevision").text, "rev 12")
        compare(findChild(view, "storageLine").text, "1.5 KB · " + Formats.countText(1234) + " files")
        verify(findChild(view, "saveKey").visible)
        verify(!findChild(view, "conflictsBox").visible)
        verify(!findChild(view, "stagedPill").visible)
        verify(!findChild(view, "offlineLine").visible)
    }

    function test_ready_loads_history_and_handoffs_on_appear() {
        const view = makeView({ loaded: true, overview: Overviews.ready({}) })
        compare(view.historyModel.called("loadHistory").length, 1)
        compare(view.historyModel.called("loadHistory")[0].argument, true)
        compare(view.handoffsModel.called("loadHandoffs").length, 1)
        const locked = makeView({ loaded: true, overview: Overviews.locked() })
        compare(locked.historyModel.called("loadHistory").length, 0)
        // Before the app's first frame the model loads them itself after it.
        const starting = makeView({ loaded: true, awaitingFirstFrame: true, overview: Overviews.ready({}) })
        compare(starting.historyModel.called("loadHistory").length, 0)
        compare(starting.handoffsModel.called("loadHandoffs").length, 0)
    }

    function test_drive_buttons() {
        const view = makeView({ loaded: true, overview: Overviews.ready({ mount: { exists: false, native: true, linked: false } }) })
        tryVerify(function () { return findChild(view, "syncButton") !== null })
        const sync = findChild(view, "syncButton")
        compare(findChild(view, "mountButton").text, "Unmount")
        compare(findChild(view, "mountState").text, "Mounted")
        verify(!sync.enabled)
        verify(!findChild(view, "openButton").enabled)
        view.model.online = false
        compare(sync.text, "Save Locally")
        verify(findChild(view, "offlineLine").visible)
        view.model.state = { overview: Overviews.ready({}) }
        verify(sync.enabled)
        SessionKnobs.setBusy("Syncing…")
        verify(!findChild(view, "driveButtons").enabled)
        verify(!findChild(view, "featureButtons").enabled)
        // The box switcher stays usable while busy.
        verify(findChild(view, "boxSwitcher").enabled)
        SessionKnobs.setBusy("")
        mouseClick(findChild(view, "mountButton"))
        compare(view.model.called("toggleMount").length, 1)
    }

    function test_sync_status() {
        const cases = [
            { hosted: { connected: true, pending_offline_commits: 2 }, text: "2 Queued" },
            { hosted: { connected: true, pending_offline_commits: 0 }, text: "Cloud Synced" },
            { hosted: { connected: true }, text: "Cloud Synced" },
            { hosted: { connected: false }, cloud: { connected: true }, text: "Backup Synced" },
            { text: "Local Encrypted" }
        ]
        for (const c of cases) {
            const extra = { cloud: c.cloud || { connected: false } }
            if (c.hosted)
                extra.hosted = c.hosted
            const view = makeView({ loaded: true, overview: Overviews.ready(extra) })
            tryVerify(function () { return findChild(view, "syncStatus") !== null })
            compare(findChild(view, "syncStatus").text, c.text)
        }
    }

    function test_box_count_and_profile_chip() {
        let view = makeView({ loaded: true, overview: Overviews.ready({ box_count: 1 }) })
        tryVerify(function () { return findChild(view, "boxCount") !== null })
        verify(!findChild(view, "boxCount").visible)
        verify(!findChild(view, "profileChip").visible)
        view.model.state = { overview: Overviews.ready({ box_count: 3 }) }
        verify(findChild(view, "boxCount").visible)
        compare(findChild(view, "boxCount").text, "(3)")

        view.model.state = { overview: Overviews.ready({ active_box: { id: "b", name: "Work", template_name: "Rust Dev", mcp_tool_count: 4, cli_tool_count: 0 } }) }
        compare(findChild(view, "profileChipText").text, "Rust Dev · 4 MCP · Zero Bloat")
        view.model.state = { overview: Overviews.ready({ active_box: { id: "b", name: "Work", template_name: "Rust Dev", mcp_tool_count: 4, cli_tool_count: 2 } }) }
        compare(findChild(view, "profileChipText").text, "Rust Dev · 4 MCP · 2 CLI")
        view.model.state = { overview: Overviews.ready({ active_box: { id: "b", name: "Work", template_id: "deep_research-kit" } }) }
        compare(findChild(view, "profileChipText").text, "Deep Research Kit")
        verify(findChild(view, "profileChip").visible)
    }

    function test_conflicts_fold_out() {
        const view = makeView({ loaded: true, overview: Overviews.ready({ conflicts: [Overviews.conflict("abc", null)] }) }, true)
        tryVerify(function () { return findChild(view, "conflictsTitle") !== null })
        compare(findChild(view, "conflictsTitle").text, "1 conflict to review")
        compare(findChild(view, "conflictRow"), null)
        mouseClick(findChild(view, "conflictsHeader"))
        verify(view.showConflicts)
        tryVerify(function () { return findChild(view, "conflictDetail") !== null })
        compare(findChild(view, "conflictDetail").text, "Agent · 2025-03-04")
        compare(findChild(view, "conflictsChevron").name, "chevron.up")
        mouseClick(findChild(view, "reviewConflict"))
        compare(view.conflicts.called("inspectConflict").length, 1)
        mouseClick(findChild(view, "discardConflict"))
        compare(view.conflicts.discarding.conflict_id, "abc")
        view.model.state = { overview: Overviews.ready({ conflicts: [Overviews.conflict("a"), Overviews.conflict("b")] }) }
        compare(findChild(view, "conflictsTitle").text, "2 conflicts to review")
    }

    // From the panel a conflict is reviewed on the window, once the window is active.
    function test_conflict_from_the_panel_waits_for_the_window() {
        const view = makeView({ loaded: true, overview: Overviews.ready({ conflicts: [Overviews.conflict("abc", null)] }) }, false)
        tryVerify(function () { return findChild(view, "conflictsHeader") !== null })
        mouseClick(findChild(view, "conflictsHeader"))
        tryVerify(function () { return findChild(view, "reviewConflict") !== null })
        // The drive window is on screen, another one active.
        const window = view.host.window
        window.show()
        const other = createTemporaryObject(windowComponent, null)
        other.show()
        tryVerify(function () { return other.active && !window.active })
        ignoreWarning(/requestActivate\(\) called for .* which has Qt::WindowDoesNotAcceptFocus set/)
        mouseClick(findChild(view, "reviewConflict"))
        verify(window.visible)
        compare(view.conflicts.called("inspectConflict").length, 0)
        window.flags = Qt.Window
        window.requestActivate()
        tryVerify(function () { return window.active })
        compare(view.conflicts.called("inspectConflict").length, 1)
        // Once only.
        other.flags = Qt.Window
        other.requestActivate()
        tryVerify(function () { return !window.active })
        window.requestActivate()
        tryVerify(function () { return window.active })
        compare(view.conflicts.called("inspectConflict").length, 1)
    }

    function test_staged_pill_and_agents() {
        const view = makeView({ loaded: true, overview: Overviews.ready({ staged_count: 1 }),
                                agentsConnected: 2 })
        tryVerify(function () { return findChild(view, "stagedPill") !== null })
        verify(findChild(view, "stagedPill").visible)
        compare(findChild(view, "stagedPill").help, "1 staged agent proposal awaiting review")
        view.model.state = { overview: Overviews.ready({ staged_count: 3 }) }
        compare(findChild(view, "stagedPill").help, "3 staged agent proposals awaiting review")
        compare(findChild(view, "agentsButton").text, "Agents (2)")
        verify(findChild(view, "agentsButton").badgeLive)
        view.model.state = { agentsConnected: 0 }
        compare(findChild(view, "agentsButton").text, "Agents")
    }

    function test_footer_without_usage_or_recovery() {
        const overview = Overviews.ready({})
        delete overview.usage
        overview.recovery = { configured: true }
        const view = makeView({ loaded: true, overview: overview })
        tryVerify(function () { return findChild(view, "storageLine") !== null })
        compare(findChild(view, "storageLine").text, "0 B · 0 files")
        verify(!findChild(view, "saveKey").visible)
        mouseClick(findChild(view, "footerSettings"))
        compare(settingsRequests, 1)
    }

    function test_header_shows_busy_instead_of_the_badge() {
        const view = makeView({ loaded: true, overview: Overviews.ready({ account: { signed_in: true } }) })
        verify(findChild(view, "accountBadge").visible)
        compare(findChild(view, "accountLetter").text, "S")
        compare(findChild(view, "accountBadge").help, "Signed in · Open Settings")
        SessionKnobs.setBusy("Syncing…")
        verify(!findChild(view, "accountBadge").visible)
        verify(findChild(view, "busyText").visible)
        compare(findChild(view, "busyText").text, "Syncing…")
    }

    function test_account_badge_letter_and_help() {
        const view = makeView({ loaded: true, overview: Overviews.ready({
            account: { signed_in: true, profile: { email: "ada@example.com", display_name: "Ada", organization: "" } } }) })
        compare(findChild(view, "accountLetter").text, "A")
        compare(findChild(view, "accountBadge").help, "Ada · ada@example.com · Open Settings")
        view.model.state = { overview: Overviews.ready({ account: { signed_in: true, profile: { email: "", display_name: "Zed" } } }) }
        compare(findChild(view, "accountLetter").text, "")
        view.model.state = { overview: Overviews.ready({ account: { signed_in: true, profile: { display_name: "éclair" } } }) }
        compare(findChild(view, "accountLetter").text, "É")
    }

    function menuItem(view, text) {
        const items = view.menuItems()
        for (const item of items) {
            if (item.text === text)
                return item
        }
        return null
    }

    // The actions the view handed to the app's actions, in order, each [action, menu].
    function ran(view) {
        return view.actions.called("run").map(function (call) { return call.argument })
    }

    function test_menu_enabling() {
        const view = makeView({ loaded: true, overview: null })
        verify(!menuItem(view, "Sync Now").enabled)
        view.model.state = { overview: Overviews.ready({ mount: { exists: true, native: false, linked: false } }) }
        verify(!menuItem(view, "Sync Now").enabled)
        view.model.state = { overview: Overviews.ready({}) }
        verify(menuItem(view, "Sync Now").enabled)
        SessionKnobs.setBusy("Unmounting…")
        verify(!menuItem(view, "Sync Now").enabled)
        verify(menuItem(view, "Refresh").enabled)
        verify(menuItem(view, "Check for Updates…").enabled)
        view.release.checking = true
        verify(!menuItem(view, "Check for Updates…").enabled)
        verify(menuItem(view, "Open Olto Drive Window"))
        verify(menuItem(view, "Sign In to Cloud (Optional)…"))
        verify(!menuItem(view, "Sign Out"))
        const inWindow = makeView({ loaded: true, overview: Overviews.ready({}) }, true)
        compare(menuItem(inWindow, "Open Olto Drive Window"), null)
    }

    function test_menu_backup_and_diagnostics() {
        const view = makeView({ loaded: true, overview: Overviews.ready({}) }, true)
        verify(menuItem(view, "Save Backup…").enabled)
        verify(menuItem(view, "Export Diagnostics…").enabled)
        view.menuAction(WindowAction.SaveBackup)
        view.menuAction(WindowAction.ExportDiagnostics)
        compare(ran(view), [[WindowAction.SaveBackup, ActionMenu.Window], [WindowAction.ExportDiagnostics, ActionMenu.Window]])
        SessionKnobs.setBusy("Syncing…")
        verify(!menuItem(view, "Save Backup…").enabled)
        verify(!menuItem(view, "Export Diagnostics…").enabled)
        const firstRun = makeView({ loaded: true, overview: Overviews.firstRun() }, true)
        verify(!menuItem(firstRun, "Save Backup…").enabled)
    }

    function test_handoff_card_copies_the_shown_handoff() {
        const handoff = { handoff_id: "h-1", objective: "ship the parser", base_revision: "9", result_revision: "12",
                          validation: "tests pass", next_action: "review", created_at: "" }
        const view = makeView({ loaded: true, overview: Overviews.ready({}), handoffRows: [handoff] }, true)
        const copy = findChild(view, "copyHandoff")
        verify(copy && copy.visible)
        mouseClick(copy)
        compare(view.handoffsModel.called("copyHandoffPrompt").length, 1)
        compare(copy.text, "Copied!")
    }

    // The card shows the newest handoff and follows the list; it goes with the last one.
    function test_handoff_card_follows_the_newest_handoff() {
        const ended = { handoff_id: "h-1", objective: "ship the parser", base_revision: "9", result_revision: "12",
                        validation: "tests pass", next_action: "review", created_at: "" }
        const view = makeView({ loaded: true, overview: Overviews.ready({}), handoffRows: [ended] }, true)
        tryVerify(function () { return findChild(view, "handoffRevision") !== null })
        compare(findChild(view, "handoffRevision").text, "rev 12")
        verify(findChild(view, "handoffNext").visible)
        const started = { handoff_id: "h-2", objective: "review the parser", base_revision: "12", validation: "",
                          next_action: "", created_at: "" }
        view.handoffsModel.handoffRows = [started, ended]
        // Without a result it names the revision it started from.
        compare(findChild(view, "handoffRevision").text, "rev 12")
        verify(!findChild(view, "handoffNext").visible)
        view.handoffsModel.handoffRows = [Object.assign({}, started, { base_revision: "13" })]
        compare(findChild(view, "handoffRevision").text, "rev 13")
        view.handoffsModel.handoffRows = []
        tryVerify(function () { return findChild(view, "handoffRevision") === null })
    }

    // The strip shows the newest revision and follows a new one.
    function test_activity_strip_follows_the_newest_revision() {
        const older = { sequence: "7", actorBadge: "Codex", summary: "docs/a.txt", when: "5 minutes ago" }
        const view = makeView({ loaded: true, overview: Overviews.ready({}), historyRows: [older] }, true)
        tryVerify(function () { return findChild(view, "activitySummary") !== null })
        compare(findChild(view, "activitySummary").text, "docs/a.txt")
        view.historyModel.historyRows = [{ sequence: "8", actorBadge: "Local", summary: "docs/b.txt", when: "now" }, older]
        compare(findChild(view, "activitySummary").text, "docs/b.txt")
        view.historyModel.historyRows = []
        tryVerify(function () { return findChild(view, "activitySummary") === null })
    }

    function test_menu_account_group() {
        const view = makeView({ loaded: true, overview: Overviews.ready({ account: { signed_in: true } }) })
        verify(menuItem(view, "Sign Out"))
        compare(menuItem(view, "Sign In to Cloud (Optional)…"), null)
        const texts = view.menuItems().map(function (item) { return item.text })
        compare(texts.indexOf("Sign Out"), texts.length - 2)
        view.model.state = { overview: Overviews.ready({ account: { signed_in: true, profile: { email: "ada@example.com" } } }) }
        const email = menuItem(view, "ada@example.com")
        verify(email)
        verify(!email.enabled)
        view.menuAction(WindowAction.SignOut)
        compare(ran(view), [[WindowAction.SignOut, ActionMenu.Panel]])
    }

    // The menu hands the action to the app's actions with where it was chosen.
    function test_menu_runs_the_action_where_it_was_chosen() {
        const inWindow = makeView({ loaded: true, overview: Overviews.ready({}) }, true)
        inWindow.menuAction(WindowAction.Boxes)
        compare(ran(inWindow), [[WindowAction.Boxes, ActionMenu.Window]])
        const panel = makeView({ loaded: true, overview: Overviews.ready({}) }, false)
        panel.menuAction(WindowAction.SignIn)
        compare(ran(panel), [[WindowAction.SignIn, ActionMenu.Panel]])
        verify(!panel.host.window.visible)
        compare(menuItem(panel, "Coding Agents Hub…").key, WindowAction.Agents)
    }

    function test_sheet_in_window_opens_at_once() {
        const view = makeView({ loaded: true, overview: Overviews.ready({}) }, true)
        mouseClick(findChild(view, "agentsButton"))
        compare(SheetRouter.activeSheet, "agents")
        compare(SheetRouter.pendingSheet, "")
        compare(windowRequests, [])
        verify(!view.host.window.visible)
        compare(settingsRequests, 0)
    }

    function test_sheet_from_panel_is_requested_from_the_window() {
        const view = makeView({ loaded: true, overview: Overviews.ready({}) }, false)
        mouseClick(findChild(view, "agentsButton"))
        compare(windowRequests, ["agents"])
        compare(SheetRouter.activeSheet, "")
    }

    function test_notice_and_update_banners_with_an_overview() {
        const view = makeView({ loaded: true, overview: Overviews.ready({}), update: { latest: "2.1.0", notes: "" } },
                              false, { notice: "Synced at revision 12" })
        verify(findChild(view, "noticeBanner").visible)
        verify(findChild(view, "updateBanner").visible)
        compare(findChild(view, "updateNotes").text, "A newer version is ready.")
    }
}
