// AgentsModel against a scripted stand-in for olto-drive: the argument
// vectors, the busy guard, one notice per action then a reload, the report
// kept across a failed load, answers for a workspace left behind, the
// snippets with their local fallback, and the tiers a card may apply.

#include "model/agents/agents_model.hpp"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include "support/notice_recorder.hpp"
#include "support/scripted_drive_options.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

using testing::DriveSetup;
using testing::DriveUnderTest;
using testing::ScriptedProgram;

namespace {

const QByteArray kReport = R"({"ok": true, "data": {"workspace_path": "/w", "protected_rules": [],
  "agents": [{"id": "cursor", "name": "Cursor", "category": "ide", "detected": true},
             {"id": "claude-desktop", "name": "Claude Desktop", "category": "Desktop", "detected": false},
             {"id": "odd", "name": "Odd", "connected": true, "profile": "admin", "detected": true}]}})";

}  // namespace


class AgentsModelTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir directory_;
  std::unique_ptr<ScriptedProgram> program_;
  QStringList notices_;
  QStringList copied_;

  std::unique_ptr<DriveUnderTest> drive() {
    DriveSetup setup = scriptedDriveOptions(*program_, directory_);
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), QStringLiteral("/home/ann/ws \"q\"\\b"));
    setup.session.copyText = [this](const QString& text) { copied_.append(text); };
    auto model = std::make_unique<DriveUnderTest>(std::move(setup));
    testing::recordNotices(model->session, this, notices_);
    return model;
  }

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

  void connectingShowsOneNoticeThenReloads() {
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    agents.connectAgent(QStringLiteral("cursor"), QStringLiteral("Cursor"), QStringLiteral("memory"));
    QCOMPARE(model->session.busy(), QStringLiteral("Connecting Cursor…"));
    // Guarded while busy: nothing more runs.
    agents.disconnectAgent(QStringLiteral("cursor"), QStringLiteral("Cursor"));
    agents.installAgentSkills();
    agents.connectAllDetectedAgents(QStringLiteral("agent"));
    QTRY_VERIFY(model->session.busy().isEmpty());
    QTRY_VERIFY(agents.report().isValid());
    QCOMPARE(notices_, QStringList{QStringLiteral("Connected Cursor (Memory Only) to Default")});
    QCOMPARE(callsOf(QStringLiteral("agents connect")).size(), 1);
    QVERIFY(callsOf(QStringLiteral("agents connect")).first().endsWith(QStringLiteral("agents connect cursor --profile memory")));
    QCOMPARE(callsOf(QStringLiteral("agents disconnect")).size(), 0);
    QCOMPARE(callsOf(QStringLiteral("agents list")).size(), 1);

    program_->answer(QStringLiteral("agents-connect-all.err"), "error: invalid_request: no agent detected\n");
    agents.connectAllDetectedAgents(QStringLiteral("stage-only"));
    QTRY_VERIFY(model->session.busy().isEmpty());
    QTRY_COMPARE(callsOf(QStringLiteral("agents list")).size(), 2);
    QVERIFY(callsOf(QStringLiteral("agents connect-all")).first().endsWith(QStringLiteral("--profile stage-only")));
    QCOMPARE(notices_.size(), 2);
    QVERIFY(model->session.noticeIsError());

    program_->answer(QStringLiteral("agents-disconnect.err"), "error: denied: config file is read-only\n");
    agents.disconnectAgent(QStringLiteral("cursor"), QStringLiteral("Cursor"));
    QCOMPARE(model->session.busy(), QStringLiteral("Disconnecting Cursor…"));
    QTRY_VERIFY(model->session.busy().isEmpty());
    QVERIFY2(notices_.last().startsWith(QStringLiteral("Couldn’t disconnect Cursor: ")), qPrintable(notices_.last()));
  }

  // Only the five words reach the command line; a card with an unknown
  // profile has nothing to apply until the user picks one.
  void anUnknownProfileIsNeverSent() {
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    agents.connectAgent(QStringLiteral("odd"), QStringLiteral("Odd"), QStringLiteral("admin"));
    agents.connectAgent(QStringLiteral("odd"), QStringLiteral("Odd"), QString());
    agents.connectAllDetectedAgents(QStringLiteral("read-only"));
    QVERIFY(model->session.busy().isEmpty());
    QCOMPARE(callsOf(QStringLiteral("agents connect")).size(), 0);
    QCOMPARE(notices_.last(), QStringLiteral("Choose a grant profile first"));

    agents.loadAgents();
    QTRY_VERIFY(agents.report().isValid());
    const QVariantMap seeded = agents.seedTiers({});
    QCOMPARE(seeded.value(QStringLiteral("cursor")).toString(), QStringLiteral("agent"));
    QCOMPARE(seeded.value(QStringLiteral("claude-desktop")).toString(), QStringLiteral("memory"));
    QVERIFY(!seeded.contains(QStringLiteral("odd")));
    const QVariantMap odd = agents.cardState(QStringLiteral("odd"), QString());
    QCOMPARE(odd.value(QStringLiteral("effective")).toString(), QString());
    QCOMPARE(odd.value(QStringLiteral("stateTitle")).toString(), QStringLiteral("Connected · Unknown grant"));
    const QVariantMap picked = agents.cardState(QStringLiteral("odd"), QStringLiteral("readonly"));
    QCOMPARE(picked.value(QStringLiteral("effective")).toString(), QStringLiteral("readonly"));
    QCOMPARE(picked.value(QStringLiteral("actionTitle")).toString(), QStringLiteral("Update"));
  }

  void aFailedLoadKeepsTheReportAndTheNextClearsTheError() {
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    agents.loadAgents();
    QVERIFY(agents.loading());
    QTRY_VERIFY(!agents.loading());
    QCOMPARE(agents.report().toMap().value(QStringLiteral("agents")).toList().size(), 3);
    // The drive screen counts the connected agents of the same report.
    QCOMPARE(model->drive.presentation().agentsConnected, 1);
    program_->answer(QStringLiteral("agents-list.err"), "error: unavailable: HOME directory is not set\n");
    agents.loadAgents();
    QTRY_VERIFY(!agents.loading());
    QCOMPARE(agents.error(), QStringLiteral("HOME directory is not set"));
    QCOMPARE(agents.report().toMap().value(QStringLiteral("agents")).toList().size(), 3);
    program_->forget(QStringLiteral("agents-list.err"));
    program_->answer(QStringLiteral("agents-list.out"), R"({"agents": []})");
    agents.loadAgents();
    QVERIFY(agents.error().isEmpty());
    QTRY_VERIFY(!agents.loading());
    QCOMPARE(agents.report().toMap().value(QStringLiteral("agents")).toList().size(), 0);
    QCOMPARE(model->drive.presentation().agentsConnected, 0);
    // An entry of the wrong type is an unreadable report, not an empty one.
    program_->answer(QStringLiteral("agents-list.out"), R"({"agents": [{"id": "a", "name": "A", "detected": 1}]})");
    agents.loadAgents();
    QTRY_VERIFY(!agents.loading());
    QVERIFY(!agents.error().isEmpty());
  }

  void answersForAWorkspaceLeftBehindAreDropped() {
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    program_->answer(QStringLiteral("agents-list.1.sleep"), "1");
    agents.loadAgents();
    QTRY_COMPARE(callsOf(QStringLiteral("agents list")).size(), 1);
    model->drive.chooseWorkspace(QStringLiteral("/home/ann/other"));
    QVERIFY(!agents.loading());
    QTest::qWait(1500);
    QVERIFY(!agents.report().isValid());
    // And an older load never overwrites a newer one.
    program_->answer(QStringLiteral("agents-list.2.sleep"), "1");
    program_->answer(QStringLiteral("agents-list.2.out"), R"({"agents": []})");
    agents.loadAgents();
    QTRY_COMPARE(callsOf(QStringLiteral("agents list")).size(), 2);
    agents.loadAgents();
    QTRY_VERIFY(agents.report().isValid());
    QTest::qWait(1500);
    QCOMPARE(agents.report().toMap().value(QStringLiteral("agents")).toList().size(), 3);
  }

  void snippetsComeFromTheProgramElseAreWrittenLocally() {
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    program_->answer(QStringLiteral("agents-snippet.out"), R"({"ok": true, "data": {"agents_md": "Use memory", "mcp_json": "{}"}})");
    agents.copyAgentSnippet(QStringLiteral("agentsMarkdown"), QStringLiteral("owner"));
    QTRY_COMPARE(copied_, QStringList{QStringLiteral("Use memory")});
    QCOMPARE(notices_.last(), QStringLiteral("Copied AGENTS.md snippet to clipboard"));

    program_->answer(QStringLiteral("agents-snippet.out"), R"({"data": {"agents_md": ""}})");
    for (const QString& kind : {QStringLiteral("agentsMarkdown"), QStringLiteral("mcpJSON")}) {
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
    QVERIFY(!model->session.noticeIsError());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(copied_.last().toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonObject server = document.object()[QStringLiteral("mcpServers")].toObject()[QStringLiteral("olto-drive")].toObject();
    QCOMPARE(server[QStringLiteral("command")].toString(), program_->path());
    const QJsonArray args = server[QStringLiteral("args")].toArray();
    QCOMPARE(args.at(1).toString(), QStringLiteral("/home/ann/ws \"q\"\\b"));
    QCOMPARE(args.last().toString(), QStringLiteral("readonly"));
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::AgentsModelTest)
#include "agents_model_test.moc"
