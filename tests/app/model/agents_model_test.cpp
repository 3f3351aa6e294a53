// AgentsModel against a scripted stand-in for olto-drive: the argument
// vectors, the busy guard, one notice per action then a reload, the report
// kept across a failed load, answers for a workspace left behind, the
// snippets with their local fallback, the tiers a card may apply, the
// filter and its counts, and the tiers seeded when the list changes.

#include "model/agents/agents_model.hpp"

#include <QAbstractItemModelTester>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include "support/agent_cards.hpp"
#include "support/notice_recorder.hpp"
#include "support/scripted_drive_options.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

using testing::cardOf;
using testing::cardsOf;
using testing::DriveSetup;
using testing::DriveUnderTest;
using testing::ScriptedProgram;

namespace {

// The default answer that init() installs for the agent list. It carries three agents with one
// connected, "odd", whose profile "admin" is outside the accepted words. The tests rely on those
// numbers: a count of 3 and one connected agent on the drive screen.
const QByteArray kReport = R"({"ok": true, "data": {"workspace_path": "/w", "protected_rules": [],
  "agents": [{"id": "cursor", "name": "Cursor", "category": "ide", "detected": true},
             {"id": "claude-desktop", "name": "Claude Desktop", "category": "Desktop", "detected": false},
             {"id": "odd", "name": "Odd", "connected": true, "profile": "admin", "detected": true}]}})";

// Every detected/connected combination, in an order no filter keeps.
const QByteArray kCombinations = R"({"protected_rules": ["AGENTS.md", "SKILL.md"], "agents": [
  {"id": "both", "name": "Both", "detected": true, "connected": true, "profile": "agent"},
  {"id": "none", "name": "None"},
  {"id": "linked", "name": "Linked", "connected": true, "profile": "memory"},
  {"id": "seen", "name": "Seen", "detected": true}]})";

// Gives the same single agent with or without a connection. The disconnected form names no
// profile, so a tier shown for it must come from a seed or from the default, which is what the
// seeding test tells apart.
QByteArray cursorReport(bool connected) {
  return connected ? R"({"agents": [{"id": "cursor", "name": "Cursor", "detected": true, "connected": true,
                                     "profile": "memory"}]})"
                   : R"({"agents": [{"id": "cursor", "name": "Cursor", "detected": true}]})";
}

}  // namespace


class AgentsModelTest : public QObject {
  Q_OBJECT

 private:
  // Lives as long as the test object, while init() replaces program_ before each test.
  QTemporaryDir directory_;
  // Must be set before drive() runs, since that dereferences it; init() sees to this.
  std::unique_ptr<ScriptedProgram> program_;
  // Filled by the recorder that drive() attaches and emptied by init(), so a test sees its own
  // notices in the order they were shown.
  QStringList notices_;
  QStringList copied_;

  // The copy callback captures this test object, and the notice recorder appends to its list.
  // Tests declare the returned pointer before their AgentsModel, so the agents model, which is
  // built on its session and drive, is destroyed first.
  std::unique_ptr<DriveUnderTest> drive() {
    DriveSetup setup = scriptedDriveOptions(*program_, directory_);
    // The path holds a space, double quotes and a backslash. The locally written JSON snippet has
    // to escape them, and the snippet test parses it and expects this exact path back.
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), QStringLiteral("/home/ann/ws \"q\"\\b"));
    setup.session.copyText = [this](const QString& text) { copied_.append(text); };
    auto model = std::make_unique<DriveUnderTest>(std::move(setup));
    testing::recordNotices(model->session, this, notices_);
    return model;
  }

  // Matches the words anywhere in a logged call and keeps the order of the log. "agents connect"
  // therefore also finds "agents connect-all", so a count of zero rules out both, and a count
  // meant for the single connect must be taken before a connect-all runs.
  QStringList callsOf(const QString& words) const {
    QStringList found;
    for (const QString& call : program_->calls()) {
      if (call.contains(words)) {
        found.append(call);
      }
    }
    return found;
  }

 private slots:
  void init() {
    program_ = std::make_unique<ScriptedProgram>();
    program_->answer(QStringLiteral("agents-list.out"), kReport);
    program_->answer(QStringLiteral("agents-connect.out"), "{}");
    notices_.clear();
    copied_.clear();
  }

  // Checks the busy guard, then a success and two failures. The busy text is compared right after
  // the call with no wait, so it must be set before the method returns; otherwise the three calls
  // that follow would not be refused.
  void connectingShowsOneNoticeThenReloads() {
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    agents.connectAgent(QStringLiteral("cursor"), QStringLiteral("Cursor"), QStringLiteral("memory"));
    QCOMPARE(model->session.busy(), QStringLiteral("Connecting Cursor…"));
    // Guarded while busy: nothing more runs.
    agents.disconnectAgent(QStringLiteral("cursor"), QStringLiteral("Cursor"));
    agents.installAgentSkills();
    agents.connectAllDetectedAgents(QStringLiteral("agent"));
    // The action ends before its reload does: busy clears first, and the report arrives on its own
    // afterwards, so each needs its own wait.
    QTRY_VERIFY(model->session.busy().isEmpty());
    QTRY_VERIFY(agents.reported());
    // Comparing the whole list also shows that the three refused calls put up no notice of their
    // own.
    QCOMPARE(notices_, QStringList{QStringLiteral("Connected Cursor (Memory Only) to Default")});
    QCOMPARE(callsOf(QStringLiteral("agents connect")).size(), 1);
    QVERIFY(callsOf(QStringLiteral("agents connect")).first().endsWith(QStringLiteral("agents connect cursor --profile memory")));
    QCOMPARE(callsOf(QStringLiteral("agents disconnect")).size(), 0);
    QCOMPARE(callsOf(QStringLiteral("agents list")).size(), 1);

    // A failing action must still be followed by a reload, which is why the number of list calls
    // is expected to go from 1 to 2.
    program_->answer(QStringLiteral("agents-connect-all.err"), "error: invalid_request: no agent detected\n");
    agents.connectAllDetectedAgents(QStringLiteral("stage-only"));
    QTRY_VERIFY(model->session.busy().isEmpty());
    QTRY_COMPARE(callsOf(QStringLiteral("agents list")).size(), 2);
    QVERIFY(callsOf(QStringLiteral("agents connect-all")).first().endsWith(QStringLiteral("--profile stage-only")));
    // One notice from the connect and one from the failure; the reload adds none and leaves the
    // error in place.
    QCOMPARE(notices_.size(), 2);
    QVERIFY(model->session.noticeIsError());

    program_->answer(QStringLiteral("agents-disconnect.err"), "error: denied: config file is read-only\n");
    agents.disconnectAgent(QStringLiteral("cursor"), QStringLiteral("Cursor"));
    QCOMPARE(model->session.busy(), QStringLiteral("Disconnecting Cursor…"));
    QTRY_VERIFY(model->session.busy().isEmpty());
    // Pins just the start of the message, so the reason that follows may be reworded without
    // breaking the test.
    QVERIFY2(notices_.last().startsWith(QStringLiteral("Couldn’t disconnect Cursor: ")), qPrintable(notices_.last()));
  }

  // Only the five words reach the command line; a card with an unknown
  // profile has nothing to apply until the user picks one.
  void anUnknownProfileIsNeverSent() {
    // The hyphen matters: "read-only" is refused here, while "readonly" is accepted further down.
    // An empty profile is refused in the same way as an unknown one.
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    agents.connectAgent(QStringLiteral("odd"), QStringLiteral("Odd"), QStringLiteral("admin"));
    agents.connectAgent(QStringLiteral("odd"), QStringLiteral("Odd"), QString());
    agents.connectAllDetectedAgents(QStringLiteral("read-only"));
    // Read without waiting: a refused call must not have set busy, even for a moment that a wait
    // could hide.
    QVERIFY(model->session.busy().isEmpty());
    QCOMPARE(callsOf(QStringLiteral("agents connect")).size(), 0);
    QCOMPARE(notices_.last(), QStringLiteral("Choose a grant profile first"));

    agents.openHub();
    QTRY_VERIFY(agents.reported());
    const auto odd = cardOf(*agents.shown(), QStringLiteral("odd"));
    QVERIFY(odd);
    // An unknown profile gives an empty tier and not a default, so applying the card cannot
    // silently replace a grant the user never chose.
    QCOMPARE(odd->effective, QString());
    QCOMPARE(odd->stateTitle, QStringLiteral("Connected · Unknown grant"));
    QCOMPARE(odd->tierNote, QStringLiteral("Pick a grant tier: the configured profile “admin” is not one this app knows."));
    // Neither of these two agents reports a profile, so both show defaults, and the default
    // depends on the agent: "agent" for cursor, "memory" for claude-desktop.
    QCOMPARE(cardOf(*agents.shown(), QStringLiteral("cursor"))->effective, QStringLiteral("agent"));
    QCOMPARE(cardOf(*agents.shown(), QStringLiteral("claude-desktop"))->effective, QStringLiteral("memory"));
    // Picking changes the card at once, without a reload, and the card is fetched again to see it.
    // As the agent is already connected, its action reads "Update".
    agents.pickTier(QStringLiteral("odd"), QStringLiteral("readonly"));
    const auto picked = cardOf(*agents.shown(), QStringLiteral("odd"));
    QCOMPARE(picked->effective, QStringLiteral("readonly"));
    QCOMPARE(picked->actionTitle, QStringLiteral("Update"));
    QVERIFY(picked->actionPrimary);
  }

  void theFilterShowsItsAgentsAndTheCountsCountAll_data() {
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");
    // all, detected, connected, connected and detected
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QString>("rules");
    // Worked from kCombinations: four agents in all, "both" and "seen" detected, "both" and
    // "linked" connected, and "both" alone in the two groups. The three rows share these numbers
    // because a filter must not change the counts.
    const QList<int> counts{4, 2, 2, 1};
    const QString rules = QStringLiteral("AGENTS.md  ·  SKILL.md");
    QTest::newRow("all") << kCombinations << QStringLiteral("all")
                         << QStringList{QStringLiteral("both"), QStringLiteral("none"), QStringLiteral("linked"),
                                        QStringLiteral("seen")}
                         << counts << rules;
    QTest::newRow("detected") << kCombinations << QStringLiteral("detected")
                              << QStringList{QStringLiteral("both"), QStringLiteral("seen")} << counts << rules;
    QTest::newRow("connected") << kCombinations << QStringLiteral("connected")
                               << QStringList{QStringLiteral("both"), QStringLiteral("linked")} << counts << rules;
    // No rules named: the usual files.
    QTest::newRow("nothing reported") << QByteArray(R"({"agents": [], "protected_rules": []})")
                                      << QStringLiteral("connected") << QStringList{} << QList<int>{0, 0, 0, 0}
                                      << QStringLiteral("AGENTS.md  ·  CLAUDE.md  ·  GEMINI.md  ·  .cursorrules  ·  "
                                                        ".windsurfrules  ·  .cursor/rules/**  ·  skills/**  ·  "
                                                        "hooks/**  ·  .agents/**  ·  .claude/**  ·  SKILL.md  ·  "
                                                        "*.instructions.md");
  }

  void theFilterShowsItsAgentsAndTheCountsCountAll() {
    QFETCH(QByteArray, report);
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);
    QFETCH(QList<int>, counts);
    QFETCH(QString, rules);
    // Replaces the report from init() before any load has run.
    program_->answer(QStringLiteral("agents-list.out"), report);
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    // Watches the list model's signals and row numbers while it loads and filters, and turns a
    // breach into a test failure. It has to be attached before openHub() to see the first rows
    // arrive.
    QAbstractItemModelTester tester(agents.shown(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    agents.openHub();
    QTRY_VERIFY(agents.reported());
    agents.setFilter(filter);
    QStringList ids;
    for (const AgentCardPresentation& card : cardsOf(*agents.shown())) {
      ids.append(card.id);
    }
    // Compares order as well as membership: a filtered list keeps the order of the report.
    QCOMPARE(ids, shown);
    // The outer parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QCOMPARE((QList<int>{agents.allCount(), agents.detectedCount(), agents.connectedCount(),
                         agents.connectedDetectedCount()}),
             counts);
    QCOMPARE(agents.rulesText(), rules);
    // Opening the hub again starts from every agent.
    agents.openHub();
    // Checked without a wait, so the filter must reset and the rows kept from the last report must
    // return before the new load answers.
    QCOMPARE(agents.filter(), QStringLiteral("all"));
    QCOMPARE(agents.shown()->rowCount(), counts[0]);
  }

  // The list the hub first shows seeds no tier; each other one does, so a
  // tier outlives the configuration it came from.
  void aChangedListSeedsTheTiersAndTheFirstDoesNot() {
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    // Loads a new list and returns cursor's tier. Loading is set as soon as loadAgents() is
    // called, so the wait cannot end early on the previous state. On a timeout it returns a text
    // that is no tier, so the comparison fails with a readable reason.
    const auto showing = [&](bool connected) {
      program_->answer(QStringLiteral("agents-list.out"), cursorReport(connected));
      agents.loadAgents();
      return QTest::qWaitFor([&] { return !agents.loading(); }) ? cardOf(*agents.shown(), QStringLiteral("cursor"))->effective
                                                                 : QStringLiteral("timed out");
    };
    program_->answer(QStringLiteral("agents-list.out"), cursorReport(true));
    agents.openHub();
    QTRY_VERIFY(agents.reported());
    QCOMPARE(cardOf(*agents.shown(), QStringLiteral("cursor"))->effective, QStringLiteral("memory"));
    // Disconnected: nothing was seeded from the first list, so the default.
    QCOMPARE(showing(false), QStringLiteral("agent"));
    // This is a changed list, so "memory" is seeded now; the next step shows the seed surviving
    // the disconnect, where the earlier disconnect fell back to "agent".
    QCOMPARE(showing(true), QStringLiteral("memory"));
    // Seeded from the connected list, the tier stays after disconnecting.
    QCOMPARE(showing(false), QStringLiteral("memory"));

    // Reopening the hub forgets the seeds, so the still disconnected agent returns to its default.
    // The wait is on loading because reported is already true from the first list.
    agents.openHub();
    QTRY_VERIFY(!agents.loading());
    QCOMPARE(cardOf(*agents.shown(), QStringLiteral("cursor"))->effective, QStringLiteral("agent"));
  }

  void aFailedLoadKeepsTheReportAndTheNextClearsTheError() {
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    agents.loadAgents();
    QVERIFY(agents.loading());
    QTRY_VERIFY(!agents.loading());
    QCOMPARE(agents.allCount(), 3);
    // The drive screen counts the connected agents of the same report.
    QCOMPARE(model->drive.presentation().agentsConnected, 1);
    // An .err answer makes the call fail even though the .out answer is still in place, hence the
    // forget() below before a good load can follow.
    program_->answer(QStringLiteral("agents-list.err"), "error: unavailable: HOME directory is not set\n");
    agents.loadAgents();
    QTRY_VERIFY(!agents.loading());
    // The leading "error: unavailable: " is stripped, leaving the readable part for the user.
    QCOMPARE(agents.error(), QStringLiteral("HOME directory is not set"));
    QCOMPARE(agents.allCount(), 3);
    program_->forget(QStringLiteral("agents-list.err"));
    program_->answer(QStringLiteral("agents-list.out"), R"({"agents": []})");
    agents.loadAgents();
    // The old error goes when the new load starts, not when it answers, so this is checked before
    // the wait.
    QVERIFY(agents.error().isEmpty());
    QTRY_VERIFY(!agents.loading());
    QCOMPARE(agents.allCount(), 0);
    QCOMPARE(model->drive.presentation().agentsConnected, 0);
    // An entry of the wrong type is an unreadable report, not an empty one.
    program_->answer(QStringLiteral("agents-list.out"), R"({"agents": [{"id": "a", "name": "A", "detected": 1}]})");
    agents.loadAgents();
    QTRY_VERIFY(!agents.loading());
    QVERIFY(!agents.error().isEmpty());
  }

  // Covers two ways an answer can come too late: the workspace changed meanwhile, or a newer load
  // was started. Numbered answers such as agents-list.1.sleep apply to that call alone, here
  // delaying it by one second.
  void answersForAWorkspaceLeftBehindAreDropped() {
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    program_->answer(QStringLiteral("agents-list.1.sleep"), "1");
    agents.loadAgents();
    QTRY_COMPARE(callsOf(QStringLiteral("agents list")).size(), 1);
    model->drive.chooseWorkspace(QStringLiteral("/home/ann/other"));
    QVERIFY(!agents.loading());
    // Waits beyond the one-second delay, so the old answer has had time to arrive and be dropped.
    QTest::qWait(1500);
    QVERIFY(!agents.reported());
    // And an older load never overwrites a newer one.
    program_->answer(QStringLiteral("agents-list.2.sleep"), "1");
    // The second call answers late with no agents, while the third gets the default report at
    // once. If the late answer were taken, the final count would be 0 instead of 3.
    program_->answer(QStringLiteral("agents-list.2.out"), R"({"agents": []})");
    agents.loadAgents();
    // The second call must be logged before the third starts, or the delayed answer could go to
    // the wrong one.
    QTRY_COMPARE(callsOf(QStringLiteral("agents list")).size(), 2);
    agents.loadAgents();
    QTRY_VERIFY(agents.reported());
    QTest::qWait(1500);
    QCOMPARE(agents.allCount(), 3);
  }

  // Separates two outcomes: a program that answers without the text gives an error and copies
  // nothing, while a program that fails is replaced by a snippet written locally.
  void snippetsComeFromTheProgramElseAreWrittenLocally() {
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    program_->answer(QStringLiteral("agents-snippet.out"), R"({"ok": true, "data": {"agents_md": "Use memory", "mcp_json": "{}"}})");
    agents.copyAgentSnippet(QStringLiteral("agentsMarkdown"), QStringLiteral("owner"));
    QTRY_COMPARE(copied_, QStringList{QStringLiteral("Use memory")});
    QCOMPARE(notices_.last(), QStringLiteral("Copied AGENTS.md snippet to clipboard"));

    // One kind is present but empty and the other is absent altogether; both count as unavailable.
    program_->answer(QStringLiteral("agents-snippet.out"), R"({"data": {"agents_md": ""}})");
    for (const QString& kind : {QStringLiteral("agentsMarkdown"), QStringLiteral("mcpJSON")}) {
      // Cleared in each round so that the wait for one notice cannot be met by the notice of the
      // round before.
      notices_.clear();
      agents.copyAgentSnippet(kind, QStringLiteral("owner"));
      QTRY_COMPARE(notices_.size(), 1);
      QVERIFY(model->session.noticeIsError());
    }
    QCOMPARE(notices_.last(), QStringLiteral("MCP JSON snippet unavailable"));
    QCOMPARE(copied_.size(), 1);

    program_->answer(QStringLiteral("agents-snippet.err"), "error: boom\n");
    agents.copyAgentSnippet(QStringLiteral("mcpJSON"), QStringLiteral("readonly"));
    QTRY_COMPARE(copied_.size(), 2);
    QCOMPARE(notices_.last(), QStringLiteral("Copied MCP JSON config to clipboard"));
    // The fallback is reported as an ordinary copy, even though the program call behind it failed.
    QVERIFY(!model->session.noticeIsError());
    QJsonParseError error;
    // Parsing the copied text, instead of comparing it, proves that the quotes and backslash in
    // the workspace path were escaped correctly.
    const QJsonDocument document = QJsonDocument::fromJson(copied_.last().toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject server = document.object()[QStringLiteral("mcpServers")].toObject()[QStringLiteral("olto-drive")].toObject();
    QCOMPARE(server[QStringLiteral("command")].toString(), program_->path());
    const QJsonArray args = server[QStringLiteral("args")].toArray();
    // The workspace path is the second argument and the requested tier is the last, so a change to
    // the argument order in the local snippet shows up here.
    QCOMPARE(args.at(1).toString(), QStringLiteral("/home/ann/ws \"q\"\\b"));
    QCOMPARE(args.last().toString(), QStringLiteral("readonly"));
  }
};

}  // namespace olto_app

// Runs on a core application without a display. The event loop it provides is still needed, since
// the waits above depend on it to deliver the program's answers.
QTEST_GUILESS_MAIN(olto_app::AgentsModelTest)
#include "agents_model_test.moc"
