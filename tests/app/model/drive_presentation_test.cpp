// What the drive screen shows, computed from overviews as the program prints
// them (tables of cases), and kept by DriveModel as its records change.

#include "model/drive/drive_presentation.hpp"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "support/drive_under_test.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

namespace {

// A ready drive's overview with `patch` merged in (a null member removes one).
std::optional<records::Overview> overview(const QString& patch) {
  // The base is signed out, authorized, with a workspace and a linked but not native mount. It has
  // no hosted, box, conflict or recovery members, so a row names only what it changes.
  nlohmann::json document = nlohmann::json::parse(R"({"cloud": {}, "account": {"signed_in": false},
    "authorized": true, "workspace_exists": true, "disk": {"total_bytes": 1, "available_bytes": 1},
    "mount": {"destination": "/m", "exists": true, "native": false, "linked": true}})");
  // An empty string is not valid JSON and parse would throw, so an empty patch means the base as
  // it stands.
  if (!patch.isEmpty()) {
    // Objects merge member by member, while arrays and plain values are replaced whole. For
    // example {"mount": {"native": true}} keeps the destination "/m" and only flips native.
    document.merge_patch(nlohmann::json::parse(patch.toStdString()));
  }
  auto read = records::readOverview(document);
  if (!read) {
    // A record that cannot be read is a mistake in the table, so the run aborts with the reader's
    // message and no comparison is made against a half-built drive.
    qFatal("unreadable test overview: %s", read.error().c_str());
  }
  return std::move(*read);
}

// Reads a JSON array into box entries, in the order of the list. An empty string stands for an
// empty array, since parse would throw on it, and an unreadable entry aborts the run.
std::vector<records::BoxEntry> boxes(const QString& list) {
  std::vector<records::BoxEntry> entries;
  for (const nlohmann::json& entry : nlohmann::json::parse(list.isEmpty() ? "[]" : list.toStdString())) {
    auto read = records::readBoxEntry(entry);
    if (!read) {
      qFatal("unreadable test box: %s", read.error().c_str());
    }
    entries.push_back(std::move(*read));
  }
  return entries;
}

// Presents a loaded drive from a patch and an optional box list. Flags such as locked and busy
// keep their defaults, so tests that vary them call presentDrive themselves.
DrivePresentation ready(const QString& patch, const QString& boxList = {}, const std::string& activeBoxId = {}) {
  const std::optional<records::Overview> record = overview(patch);
  const std::vector<records::BoxEntry> entries = boxes(boxList);
  return presentDrive({.overview = record,
                       .boxes = entries,
                       .activeBoxId = activeBoxId,
                       .workspacePath = "/home/ann/.quenlatch/workspace",
                       .loaded = true});
}

}  // namespace

// Each function ending in _data fills a table, and QtTest runs the function of the same name once
// per row. QFETCH and QTEST look columns up by name and type, so a renamed or retyped column must
// change in both functions.
class DrivePresentationTest : public QObject {
  Q_OBJECT

 private slots:
  // The rows fix which condition wins when several hold. Neighbouring rows often differ in a
  // single input, so a failing row points at the rule that moved.
  void screenState_data() {
    QTest::addColumn<QString>("patch");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("setupUnfinished");
    QTest::addColumn<QString>("state");
    // "none": no overview at all.
    QTest::newRow("before the first load") << "none" << false << false << false << "loading";
    QTest::newRow("a load that failed") << "none" << true << false << false << "unreadable";
    // Differs from the row above only in the locked flag: a known lock is reported even though
    // there is no overview to read.
    QTest::newRow("a passphrase and no daemon") << "none" << true << true << false << "locked";
    // The base stays authorized here, so a missing workspace alone is enough to lead to the first
    // run.
    QTest::newRow("no workspace, even authorized") << R"({"workspace_exists": false})" << true << false << false
                                                  << "firstRun";
    QTest::newRow("not authorized") << R"({"authorized": false})" << true << false << false << "locked";
    // Same overview as the row above. The unfinished setup flag alone turns "locked" into
    // "firstRun".
    QTest::newRow("a setup the keyring refused") << R"({"authorized": false})" << true << false << true
                                                << "firstRun";
    // The overview still says authorized, so the locked flag has to override it.
    QTest::newRow("locked under a passphrase") << "" << true << true << false << "locked";
    QTest::newRow("ready") << "" << true << false << false << "ready";
  }
  void screenState() {
    QFETCH(QString, patch);
    QFETCH(bool, loaded);
    QFETCH(bool, locked);
    QFETCH(bool, setupUnfinished);
    // "none" is a marker and not JSON, so it must be caught before overview() tries to parse it.
    const std::optional<records::Overview> record =
        patch == QStringLiteral("none") ? std::nullopt : overview(patch);
    const std::vector<records::BoxEntry> none;
    const DrivePresentation shown = presentDrive(
        {.overview = record, .boxes = none, .loaded = loaded, .locked = locked, .setupUnfinished = setupUnfinished});
    QTEST(shown.screenState, "state");
  }

  // The order of preference is a connected hosted service, then a connected bucket, then local
  // only. Queued commits change both the text and the tint of the hosted case.
  void syncStatus_data() {
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tint");
    QTest::newRow("hosted, commits queued") << R"({"hosted": {"connected": true, "pending_offline_commits": 2}})"
                                            << "2 Queued" << "warn";
    QTest::newRow("hosted, none queued") << R"({"hosted": {"connected": true, "pending_offline_commits": 0}})"
                                         << "Cloud Synced" << "live";
    // A missing queue count reads like zero, so the status does not claim that commits are
    // waiting.
    QTest::newRow("hosted, queue unknown") << R"({"hosted": {"connected": true}})" << "Cloud Synced" << "live";
    // Hosted is present but not connected, so the choice must rest on its connected member and not
    // on its presence.
    QTest::newRow("bucket backup") << R"({"hosted": {"connected": false}, "cloud": {"connected": true}})"
                                   << "Backup Synced" << "live";
    QTest::newRow("local only") << "" << "Local Encrypted" << "accent";
  }
  void syncStatus() {
    QFETCH(QString, patch);
    const DrivePresentation shown = ready(patch);
    QTEST(shown.syncText, "text");
    QTEST(shown.syncTint, "tint");
  }

  // The drive folder's line, its buttons and the footer, from the overview's
  // mount, workspace, recovery and usage members.
  void driveFolderAndFooter_data() {
    QTest::addColumn<QString>("patch");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("tint");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("canOpen");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<bool>("keySaved");
    QTest::addColumn<QString>("storage");
    // A fragment without outer braces, to be spliced into a patch. The revision numbers are JSON
    // strings, and the head revision "12" is shown as "rev 12".
    const QString workspace = QStringLiteral(R"("workspace": {"root": "/w", "head_revision": "12",
      "revision_count": "13", "key_provider": "0600-file"})");
    QTest::newRow("a synchronized folder is detached")
        << "" << false << "Synced folder" << "warn" << "Detach" << true << "" << false << "0 B · 0 files";
    // Same overview as the row above. Being busy changes the button's text, while the state, the
    // tint and the ability to open the folder stay.
    QTest::newRow("busy, the synchronized folder shows mount")
        << "" << true << "Synced folder" << "warn" << "Mount" << true << "" << false << "0 B · 0 files";
    // 1536 bytes divided by 1024 gives 1.5 KB. A native mount is shown as mounted although linked
    // is true as well, so native takes precedence.
    QTest::newRow("mounted")
        << R"({"mount": {"native": true, "linked": true}, )" + workspace +
               R"(, "recovery": {"configured": true}, "usage": {"storage_bytes": 1536, "files": 12}})"
        << false << "Mounted" << "live" << "Unmount" << true << "rev 12" << true << "1.5 KB · 12 files";
    // With the folder neither existing nor linked, opening is refused. Recovery is present but not
    // configured, so its presence alone must not count as a saved key.
    QTest::newRow("no folder")
        << R"({"mount": {"exists": false, "linked": false}, "recovery": {"configured": false}})" << false
        << "Not connected" << "muted" << "Mount" << false << "" << false << "0 B · 0 files";
  }
  void driveFolderAndFooter() {
    QFETCH(QString, patch);
    QFETCH(bool, busy);
    const std::optional<records::Overview> record = overview(patch);
    const std::vector<records::BoxEntry> none;
    const DrivePresentation shown = presentDrive({.overview = record, .boxes = none, .loaded = true, .busy = busy});
    QVERIFY(shown.hasOverview);
    QTEST(shown.mountStateText, "state");
    QTEST(shown.mountTint, "tint");
    QTEST(shown.mountButtonText, "button");
    QTEST(shown.canOpen, "canOpen");
    QTEST(shown.revisionText, "revision");
    QTEST(shown.recoveryConfigured, "keySaved");
    QTEST(shown.storageText, "storage");
    // Having finished loading is not enough: without a record hasOverview stays false.
    QVERIFY(!presentDrive({.overview = std::nullopt, .boxes = none, .loaded = true}).hasOverview);
  }

  void activeBoxChipAndCount_data() {
    QTest::addColumn<QString>("patch");
    QTest::addColumn<QString>("boxList");
    QTest::addColumn<QString>("activeBoxId");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<bool>("zeroBloat");
    QTest::addColumn<int>("boxCount");
    // The closing brace is left off so that rows can append members; the "}}" at the end of each
    // row closes the box and then the patch.
    const QString box = QStringLiteral(R"({"id": "b", "name": "Work", "workspace_path": "/w", "mount_path": "/m")");
    // With neither a count nor a list the box count is 1 and not 0.
    QTest::newRow("nothing known") << "" << "" << "" << "" << false << 1;
    QTest::newRow("the overview's counts") << R"({"box_count": 3})" << "" << "" << "" << false << 3;
    // A known count of zero CLI tools gives the "Zero Bloat" text and sets the flag; the next row
    // has two tools and gets the number with the flag off.
    QTest::newRow("no CLI tools") << R"({"active_box": )" + box +
                                         R"(, "template_name": "Rust Dev", "mcp_tool_count": 4, "cli_tool_count": 0}})"
                                  << "" << "" << "Rust Dev · 4 MCP · Zero Bloat" << true << 1;
    QTest::newRow("CLI tools") << R"({"active_box": )" + box +
                                      R"(, "template_name": "Rust Dev", "mcp_tool_count": 4, "cli_tool_count": 2}})"
                               << "" << "" << "Rust Dev · 4 MCP · 2 CLI" << false << 1;
    // The id is split at both the underscore and the hyphen and each word is capitalized. No tool
    // counts are known, so the chip leaves them out and zeroBloat stays false: unknown is not the
    // same as zero.
    QTest::newRow("a template id only") << R"({"active_box": )" + box + R"(, "template_id": "deep_research-kit"}})"
                                        << "" << "" << "Deep Research Kit" << false << 1;
    // Without the overview's counts, the listed entry of the active box
    // gives its template and the lengths of its tool lists.
    QTest::newRow("the listed active entry")
        << "" << R"([{"id": "a", "name": "Other", "workspace_path": "/o", "mount_path": "/o"},
                    {"id": "b", "name": "Work", "workspace_path": "/w", "mount_path": "/m",
                     "template_id": "web-dev", "mcp_tools": ["x", "y"], "cli_tools": []}])"
        << "b" << "Web Dev · 2 MCP · Zero Bloat" << true << 2;
  }
  void activeBoxChipAndCount() {
    QFETCH(QString, patch);
    QFETCH(QString, boxList);
    QFETCH(QString, activeBoxId);
    const DrivePresentation shown = ready(patch, boxList, activeBoxId.toStdString());
    QTEST(shown.profileChipText, "chip");
    QTEST(shown.zeroBloat, "zeroBloat");
    QTEST(shown.boxCount, "boxCount");
  }

  void account_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<QString>("help");
    QTest::addColumn<QString>("role");
    // The fragment leaves out the email so that rows can add one or, as in the last row, describe
    // a profile that has none.
    const QString profile = QStringLiteral(R"("display_name": "Ada", "organization": "", "role": "org_admin",
      "verification_required": false, "api_url": "", "expires_at": "")");
    QTest::newRow("signed out") << R"({"signed_in": false})" << false << "" << "" << "";
    // Signed in without a profile leaves no name or email to draw on, so a fixed letter and a
    // general help text stand in.
    QTest::newRow("no profile") << R"({"signed_in": true})" << true << "S" << "Signed in · Open Settings" << "";
    QTest::newRow("an email") << R"({"signed_in": true, "profile": {"email": "ada@example.com", )" + profile + "}}"
                              << true << "A" << "Ada · ada@example.com · Open Settings" << "Org Admin";
    // An email that is present but empty gives no letter and is dropped from the help text. It
    // does not fall back to the name, unlike the missing email in the next row.
    QTest::newRow("an empty email") << R"({"signed_in": true, "profile": {"email": "", )" + profile + "}}" << true
                                    << "" << "Ada · Open Settings" << "Org Admin";
    // The letter is taken as a whole character and uppercased, "é" to "É"; taking the first UTF-8
    // byte would break it.
    QTest::newRow("the name's first character")
        << R"({"signed_in": true, "profile": {"display_name": "éclair", "organization": "", "role": "",
              "verification_required": false, "api_url": "", "expires_at": ""}})"
        << true << "É" << "éclair · Open Settings" << "";
  }
  void account() {
    QFETCH(QString, account);
    // Each row holds only the account object, which is merged over the signed-out account of the
    // base.
    const DrivePresentation shown = ready(QStringLiteral(R"({"account": %1})").arg(account));
    QTEST(shown.signedIn, "signedIn");
    QTEST(shown.accountLetter, "letter");
    QTEST(shown.accountHelp, "help");
    QTEST(shown.accountRole, "role");
  }

  void conflictsAndStagedProposals() {
    // The second conflict has no actor, so its detail falls back to "Agent". Timestamps are cut to
    // the date, so 2025-03-04T10:20:30Z shows as 2025-03-04.
    DrivePresentation shown = ready(QStringLiteral(R"({"staged_count": 1, "conflicts": [
      {"conflict_id": "a", "actor": {"actor": "claude-code"}, "reason": "both", "created_at": "2025-03-04T10:20:30Z"},
      {"conflict_id": "b", "reason": "both", "created_at": "2025-03-05T10:20:30Z"}]})"));
    QCOMPARE(shown.conflictsTitle, QStringLiteral("2 conflicts to review"));
    QCOMPARE(shown.conflicts.size(), 2);
    QCOMPARE(shown.conflicts[0].toMap().value(QStringLiteral("conflict_id")), QStringLiteral("a"));
    QCOMPARE(shown.conflicts[0].toMap().value(QStringLiteral("detail")), QStringLiteral("claude-code · 2025-03-04"));
    QCOMPARE(shown.conflicts[1].toMap().value(QStringLiteral("detail")), QStringLiteral("Agent · 2025-03-05"));
    QCOMPARE(shown.stagedCount, 1);
    QCOMPARE(shown.stagedHelp, QStringLiteral("1 staged agent proposal awaiting review"));
    // The counts are now the other way round, one conflict and three proposals, so both strings
    // are checked in singular and plural.
    shown = ready(QStringLiteral(R"({"staged_count": 3, "conflicts": [{"conflict_id": "a", "reason": "r",
      "created_at": "2025-03-04T10:20:30Z"}]})"));
    QCOMPARE(shown.conflictsTitle, QStringLiteral("1 conflict to review"));
    QCOMPARE(shown.stagedHelp, QStringLiteral("3 staged agent proposals awaiting review"));
  }

  // The model computes it again as the overview, the busy text and the
  // agents change, and tells the screens before they read the new overview.
  void theModelKeepsItCurrent() {
    testing::ScriptedProgram program;
    program.answer(QStringLiteral("overview.out"), testing::overviewJson(true, false, true, "false"));
    QTemporaryDir directory;
    testing::DriveSetup setup;
    const QString path = program.path();
    // The path is captured by value because the callback moves into the model together with the
    // setup.
    setup.session.locateProgram = [path] { return path; };
    // A settings file in a temporary directory and an empty environment keep the machine's own
    // configuration out of the result.
    setup.drive.settingsFile = directory.filePath(QStringLiteral("settings.ini"));
    setup.drive.environment = QProcessEnvironment();
    // The setup is moved from here and must not be used afterwards. The model is declared after
    // the program and the directory, so it is destroyed before them.
    testing::DriveUnderTest model(std::move(setup));
    QCOMPARE(model.drive.presentation().screenState, QStringLiteral("loading"));
    QString stateWhenTheOverviewChanged;
    // The lambda reads the presentation while the signal is being emitted. If the model announced
    // the overview before recomputing, it would record "loading" and the comparison below would
    // fail.
    connect(&model.drive, &DriveModel::overviewChanged, this,
            [&] { stateWhenTheOverviewChanged = model.drive.presentation().screenState; });
    QSignalSpy changed(&model.drive, &DriveModel::presentationChanged);
    model.drive.refresh();
    // The refresh completes through the event loop, so the test keeps it running until loaded()
    // turns true or 20 seconds pass.
    QTRY_VERIFY_WITH_TIMEOUT(model.drive.loaded(), 20000);
    QCOMPARE(stateWhenTheOverviewChanged, QStringLiteral("ready"));
    QCOMPARE(model.drive.presentation().screenState, QStringLiteral("ready"));
    QVERIFY(model.drive.presentation().canSync);
    // Loading may signal more than once, so only the presence of a signal is checked; clearing the
    // spy then makes the exact counts below meaningful.
    QVERIFY(!changed.isEmpty());

    changed.clear();
    // Busy is set on the session, not on the drive, so this also covers the path between them: one
    // change, one signal, and syncing is no longer offered.
    model.session.setBusy(QStringLiteral("Syncing…"));
    QVERIFY(!model.drive.presentation().canSync);
    QCOMPARE(changed.size(), 1);
    model.drive.setAgentsConnected(2);
    QCOMPARE(model.drive.presentation().agentsConnected, 2);
    // The spy is not cleared in between, so 2 means one signal for the busy text and one for the
    // agents.
    QCOMPARE(changed.size(), 2);
    // Nothing that shows changed: no signal.
    model.drive.setAgentsConnected(2);
    // Setting the same number again leaves the presentation equal, and the count must stay at 2.
    QCOMPARE(changed.size(), 2);
  }
};

}  // namespace olto_app

QTEST_MAIN(olto_app::DrivePresentationTest)
#include "drive_presentation_test.moc"
