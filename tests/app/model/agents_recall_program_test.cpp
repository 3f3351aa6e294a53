// AgentsModel and RecallModel against the real olto-drive built in this
// tree, in a private HOME where Claude Code's and Cursor's configuration
// folders stand: the detected agents, connect with a chosen profile,
// re-apply, disconnect, skills, both snippets; and recall over memory
// documents written through the command line.

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "model/agents/agents_model.hpp"
#include "model/agents/recall_model.hpp"
#include "support/agent_cards.hpp"
#include "support/notice_recorder.hpp"
#include "support/private_home.hpp"

namespace olto_app {

// Qt Test runs the private slots in declaration order on one object, so the tests share the
// workspace that initTestCase sets up on disk and the two recorded lists. Each test builds its own
// session through drive(), starts an operation on a model, waits for it to finish, then reads the
// model and the last notice.
class AgentsRecallProgramTest : public QObject {
  Q_OBJECT

 private:
  // The folder and everything in it are deleted with the test object, after cleanupTestCase has
  // run.
  QTemporaryDir root_;
  QString home_;
  QString workspace_;
  QStringList notices_;
  // Nothing clears this list between tests. copiesBothSnippets counts from zero, so a test placed
  // before it that copies text would shift its sizes.
  QStringList copied_;

  static QString program() { return QStringLiteral(OLTO_DRIVE_BINARY); }

  // Runs one command to its end, blocking for up to two minutes. A non-zero exit is printed as a
  // warning and does not stop the test, so a failed setup command shows up in the checks that
  // depend on it.
  QByteArray runProgram(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program(), QStringList{QStringLiteral("--workspace"), workspace_} + arguments);
    process.write(input);
    // Closing the channel gives the command its end of input; one that reads standard input to the
    // end would otherwise wait until the timeout.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    if (process.exitCode() != 0) {
      qWarning() << arguments << process.readAllStandardError();
    }
    return process.readAllStandardOutput();
  }

  // The callbacks must be set before the setup is moved into the model. They capture this test
  // object, so the returned model must not outlive it; the tests hold it in a local variable.
  std::unique_ptr<testing::DriveUnderTest> drive() {
    testing::DriveSetup setup = olto_app::testing::realDriveOptions(root_, home_);
    setup.session.copyText = [this](const QString& text) { copied_.append(text); };
    auto model = std::make_unique<testing::DriveUnderTest>(std::move(setup));
    testing::recordNotices(model->session, this, notices_);
    return model;
  }

  // Looks among the rows that the current filter shows. An id that is not there gives a default
  // card instead of an error.
  static AgentCardPresentation agent(AgentsModel& agents, const QString& id) {
    return testing::cardOf(*agents.shown(), id).value_or(AgentCardPresentation{});
  }

  // Waits for both conditions, because cards read while a command still runs or the list still
  // loads could be the old ones. Gives false after two minutes, which is why callers wrap it in
  // QVERIFY.
  static bool settle(const CommandSession& session, AgentsModel& agents) {
    return QTest::qWaitFor([&] { return session.idle() && !agents.loading(); }, 120000);
  }

 private slots:
  void initTestCase() {
    home_ = root_.filePath(QStringLiteral("home"));
    workspace_ = home_ + QStringLiteral("/.quenlatch/workspace");
    // These folders must stand before agents are looked for: the first two make up the expected
    // detected list, and the third holds the workspace.
    for (const QString& folder : {QStringLiteral(".claude"), QStringLiteral(".cursor"), QStringLiteral(".quenlatch")}) {
      QVERIFY(QDir().mkpath(home_ + u'/' + folder));
    }
    // Child processes inherit this process's environment, so the variables must be set before the
    // first runProgram. Otherwise init would work in the real home folder.
    qputenv("HOME", home_.toUtf8());
    qputenv("OLTO_DRIVE_AUTH_FILE", "1");
    qputenv("XDG_CONFIG_HOME", (home_ + QStringLiteral("/.config")).toUtf8());
    // A short fixed path keeps programs in other folders of the developer's own PATH from being
    // found by name.
    qputenv("PATH", "/usr/bin:/bin");
    // Values left over from the developer's shell must not point the program at another workspace.
    qunsetenv("QUENLATCH_WORKSPACE");
    qunsetenv("QUENLATCH_MOUNT_PATH");
    runProgram({QStringLiteral("init")});
    // The login needs the workspace that init has just made, and it takes the passphrase as a line
    // on standard input.
    runProgram({QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("--passphrase-stdin")},
               "a local owner credential\n");
  }

  // Runs after the last test, while the private home still exists for the command to use.
  void cleanupTestCase() { runProgram({QStringLiteral("shutdown")}); }

  void connectsReappliesAndDisconnectsADetectedAgent() {
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    agents.loadAgents();
    QVERIFY(settle(model->session, agents));
    QVERIFY2(agents.error().isEmpty(), qPrintable(agents.error()));
    // The filter stays on during the first connect, so the shown rows are claude-code at 0 and
    // cursor at 1; the row check below relies on that order.
    agents.setFilter(QStringLiteral("detected"));
    QStringList detected;
    for (const AgentCardPresentation& card : testing::cardsOf(*agents.shown())) {
      detected.append(card.id);
    }
    QCOMPARE(detected, (QStringList{QStringLiteral("claude-code"), QStringLiteral("cursor")}));
    QCOMPARE(agents.detectedCount(), 2);

    // Connecting one agent changes its row and no other.
    QAbstractItemModelTester tester(agents.shown(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(agents.shown(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(agents.shown(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(agents.shown(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(agents.shown(), &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(agents.shown(), &QAbstractItemModel::modelReset);
    // The profile word "memory" comes back in two forms: "Memory Only" in the notice and "Memory"
    // in the card's state title.
    agents.connectAgent(QStringLiteral("cursor"), QStringLiteral("Cursor"), QStringLiteral("memory"));
    QVERIFY(settle(model->session, agents));
    QCOMPARE(notices_.last(), QStringLiteral("Connected Cursor (Memory Only) to Default"));
    QCOMPARE(changed.size(), 1);
    // The first argument of dataChanged is the top left index of the changed range; row 1 is
    // cursor.
    QCOMPARE(changed.first().first().toModelIndex().row(), 1);
    QCOMPARE(inserted.size() + removed.size() + moved.size() + reset.size(), 0);
    AgentCardPresentation cursor = agent(agents, QStringLiteral("cursor"));
    QVERIFY(cursor.connected);
    QCOMPARE(cursor.profile, QStringLiteral("memory"));
    QVERIFY(!cursor.workspaceMismatch);
    QCOMPARE(cursor.stateTitle, QStringLiteral("Connected · Memory"));
    QCOMPARE(cursor.actionTitle, QStringLiteral("Re-apply"));
    agents.setFilter(QStringLiteral("all"));

    // Re-applying is the same call made on an agent that is already connected; it must succeed
    // again and keep the profile.
    agents.connectAgent(QStringLiteral("cursor"), QStringLiteral("Cursor"), QStringLiteral("memory"));
    QVERIFY(settle(model->session, agents));
    QCOMPARE(notices_.last(), QStringLiteral("Connected Cursor (Memory Only) to Default"));
    QCOMPARE(agent(agents, QStringLiteral("cursor")).profile, QStringLiteral("memory"));

    agents.disconnectAgent(QStringLiteral("cursor"), QStringLiteral("Cursor"));
    QVERIFY(settle(model->session, agents));
    QCOMPARE(notices_.last(), QStringLiteral("Disconnected Olto Drive from Cursor"));
    QVERIFY(!agent(agents, QStringLiteral("cursor")).connected);

    // One call covers both detected agents, including cursor, which was disconnected just before.
    agents.installAgentSkills();
    QVERIFY(settle(model->session, agents));
    QCOMPARE(notices_.last(), QStringLiteral("Installed Olto Drive skills for detected agents"));
    QVERIFY(agent(agents, QStringLiteral("claude-code")).skillsInstalled);
    QVERIFY(agent(agents, QStringLiteral("cursor")).skillsInstalled);
  }

  void copiesBothSnippets() {
    auto model = drive();
    AgentsModel agents(model->session, model->drive);
    agents.copyAgentSnippet(QStringLiteral("agentsMarkdown"), QStringLiteral("stage-only"));
    // The snippet arrives after the call returns, so the test polls the list. Waiting for size 1
    // here and 2 below ties last() to the snippet just asked for.
    QTRY_COMPARE_WITH_TIMEOUT(copied_.size(), 1, 60000);
    QVERIFY(copied_.last().contains(QStringLiteral("memory_recall")));
    agents.copyAgentSnippet(QStringLiteral("mcpJSON"), QStringLiteral("stage-only"));
    QTRY_COMPARE_WITH_TIMEOUT(copied_.size(), 2, 60000);
    QCOMPARE(notices_.last(), QStringLiteral("Copied MCP JSON config to clipboard"));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(copied_.last().toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    // A missing key gives an undefined value and then an empty array, so a config of the wrong
    // shape fails the contains checks below instead of crashing.
    const QJsonArray args =
        document[QStringLiteral("mcpServers")][QStringLiteral("olto-drive")][QStringLiteral("args")].toArray();
    QVERIFY(args.contains(QJsonValue(workspace_)));
    QVERIFY(args.contains(QJsonValue(QStringLiteral("stage-only"))));
  }

  void recallFindsMemoryWrittenThroughTheCommandLine() {
    const QString text = root_.filePath(QStringLiteral("decision.md"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# Journal\nWe chose the SQLite write-ahead log for the journal.\n");
    // Closing flushes the text to disk; the write command reads this path from another process.
    file.close();
    // The folder comes first, since the document is written into it.
    runProgram({QStringLiteral("mkdir"), QStringLiteral("memory"), QStringLiteral("--actor"), QStringLiteral("local-owner")});
    runProgram({QStringLiteral("write"), QStringLiteral("memory/journal.md"), QStringLiteral("--file"), text,
                QStringLiteral("--actor"), QStringLiteral("local-owner")});
    auto model = drive();
    RecallModel recall(model->session, model->drive);
    // The query's words occur in the document, but not side by side: it says "write-ahead log for
    // the journal". An exact phrase search would not find it.
    recall.runRecall(QStringLiteral("write-ahead journal"));
    QTRY_VERIFY_WITH_TIMEOUT(!recall.loading(), 60000);
    QVERIFY2(recall.error().isEmpty(), qPrintable(recall.error()));
    // A failed check leaves the test here, so front() is not called on an empty result.
    QVERIFY(!recall.resultRecords().empty());
    QCOMPARE(recall.resultRecords().front().path, std::string("memory/journal.md"));
  }
};

}  // namespace olto_app

// Runs with a core application and no GUI, so it needs no display.
QTEST_GUILESS_MAIN(olto_app::AgentsRecallProgramTest)
#include "agents_recall_program_test.moc"
