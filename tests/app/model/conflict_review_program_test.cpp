// The conflict review against the real olto-drive built in this tree, in a
// private HOME with the file credential store: an agent's stale commit of
// several operations is inspected, its head texts read, and resolved
// operation by operation (local, agent, an edited merge); another is
// discarded; a change to an agent-instruction file is committed only after
// approval; the review sheet's session commits what was decided in it.
// Every outcome is checked through the program itself.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include "model/conflicts/conflict_review_model.hpp"
#include "model/conflicts/conflict_session.hpp"
#include "model/conflicts/conflict_sheet.hpp"
#include "support/drive_under_test.hpp"
#include "support/notice_recorder.hpp"
#include "support/private_home.hpp"

namespace olto_app {

namespace {

// Drives the built program from two sides. The tests set up owner writes and stale agent checkouts
// by starting it as a child process, then decide the resulting conflict through a
// ConflictReviewModel, and read the outcome back with further child processes. Each slot builds
// its own app and model, but the workspace under the temporary root is shared, so files and
// revisions left by one slot are there for the next. The environment, the login and the grant for
// codex are set once before the first slot. Work in the app is asynchronous, so the session has to
// be idle before a result is read.
QString program() { return QStringLiteral(OLTO_DRIVE_BINARY); }

// What one run left behind. `out` is the part that gets parsed, while `err` serves only for
// warnings and failure messages.
struct Ran {
  int status = -1;
  QByteArray out;
  QByteArray err;
};

}  // namespace

// QtTest runs the slots on one object in declaration order, so the members below keep their values
// from slot to slot.
class ConflictReviewProgramTest : public QObject {
  Q_OBJECT

 private:
  // Holds the home, workspace, temporary folder and checkouts, and removes them when the fixture
  // is destroyed.
  QTemporaryDir root_;
  // This path and the next two are empty until initTestCase() sets them.
  QString home_;
  QString workspace_;
  // The review model's temporary root, which leftovers() searches.
  QString temporary_;
  QStringList notices_;
  // Paths handed to the openFile stub in driveOptions(), in the order they came.
  QStringList opened_;

  // Blocks until the program ends, for at most two minutes. The workspace option goes in front of
  // the command, so callers pass only the command and its own arguments.
  Ran run(const QStringList& words, const QByteArray& input = {}) const {
    QProcess process;
    process.start(program(), QStringList{QStringLiteral("--workspace"), workspace_} + words);
    process.write(input);
    // Ends the child's standard input; a command that reads to the end, as the login may, would
    // otherwise keep waiting.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
  }

  // A failed run gives a null value and a warning with the program's error text, so callers that
  // expect failure must look at the type first, as cat() does.
  nlohmann::json json(const QStringList& words) const {
    const Ran ran = run(words);
    if (ran.status != 0) {
      qWarning() << words << ran.err;
      return {};
    }
    // With exceptions switched off, output that is not JSON becomes a discarded value instead of
    // throwing through the test.
    return nlohmann::json::parse(ran.out.toStdString(), nullptr, false);
  }

  QString file(const QString& name, const QByteArray& content) const {
    const QString path = root_.filePath(QStringLiteral("files/") + name);
    // Makes `files/` on first use, and any folder that is part of the name.
    QDir().mkpath(QFileInfo(path).path());
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Closing is left to the destructor at return, which flushes the content before the caller
    // starts the program on it.
    out.write(content);
    return path;
  }

  // Options first, then the workspace path after "--": some names begin with "-".
  void write(const QString& path, const QByteArray& content, const QString& actor) {
    // The same scratch file is overwritten on each call; that works because run() returns only
    // after the program has finished with it.
    const Ran ran = run({QStringLiteral("write"), QStringLiteral("--file"), file(QStringLiteral("content"), content),
                         QStringLiteral("--actor"), actor, QStringLiteral("--"), path});
    // A failed check leaves only this helper by default: the test is marked failed, but the
    // calling slot goes on.
    QVERIFY2(ran.status == 0, ran.err.constData());
  }

  // Reads from the workspace, not from a folder on disk. A path without content there comes back
  // as "<absent>", which cannot be confused with an empty file's "".
  std::string cat(const QString& path) const {
    const auto printed = json({QStringLiteral("cat"), QStringLiteral("--"), path});
    return printed.is_object() && printed.contains("content") ? printed["content"].get<std::string>() : "<absent>";
  }

  // Tests take this before an owner write to get a base that is about to become stale, and around
  // a discard to show that no revision was added.
  std::string head() const { return json({QStringLiteral("status")})["data"]["head_revision"].get<std::string>(); }

  QStringList openConflictIds() const {
    QStringList ids;
    // Kept in a variable because the loop walks a reference into it; before C++23 a temporary in
    // the loop header would be destroyed before the first step.
    const auto listed = json({QStringLiteral("conflicts")});
    for (const auto& conflict : listed["data"]) {
      // The listing can also hold settled conflicts, which carry `resolved_by`; only those without
      // it count as open.
      if (!conflict.contains("resolved_by")) {
        ids.append(QString::fromStdString(conflict["conflict_id"].get<std::string>()));
      }
    }
    return ids;
  }

  // The agent works in a checkout of `revision` and publishes it after the
  // head moved on: the workspace holds its commit back as a conflict.
  QString agentConflict(const QString& revision, const std::function<void(const QString& folder)>& edit) {
    // The running number keeps the folders apart if two checkouts start from the same revision:
    // revision "4" as the first checkout gives "agent-41".
    const QString folder = root_.filePath(QStringLiteral("agent-") + revision + QString::number(++checkouts_));
    const Ran checkout = run({QStringLiteral("checkout"), QStringLiteral("--revision"), revision,
                              QStringLiteral("--actor"), QStringLiteral("codex"), QStringLiteral("--"), folder});
    if (checkout.status != 0) {
      qWarning() << checkout.err;
      return {};
    }
    // Runs between checkout and publish, so what it changes in the folder becomes the agent's
    // operations. The callers here edit a path the owner has rewritten since `revision`, which is
    // what makes the commit conflict.
    edit(folder);
    const auto published = json({QStringLiteral("publish"), QStringLiteral("--checkout"), folder,
                                 QStringLiteral("--actor"), QStringLiteral("codex")});
    // Any outcome other than a conflict gives an empty id, and the program's answer is logged; the
    // callers' checks on the id then fail.
    if (published["data"]["outcome"]["status"] != "conflict") {
      qWarning() << QString::fromStdString(published.dump());
      return {};
    }
    return QString::fromStdString(published["data"]["outcome"]["conflict"]["conflict_id"].get<std::string>());
  }
  int checkouts_ = 0;

  // Static, so the edit lambdas can call it without capturing the fixture. Unlike file(), it makes
  // no folders: the name must lie in a directory that exists.
  static void put(const QString& folder, const QString& name, const QByteArray& content) {
    QFile out(folder + u'/' + name);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(content);
  }

  testing::DriveSetup driveOptions() {
    testing::DriveSetup setup = olto_app::testing::realDriveOptions(root_, home_);
    // Names the same workspace that run() passes as an option, so the app and the checks look at
    // the same revisions.
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), workspace_);
    // Stands in for the desktop: no editor starts, the path is recorded, and true reports it as
    // opened. The lambda holds the fixture, which outlives the apps because they are local to the
    // slots.
    setup.drive.services.openFile = [this](const QString& path, std::function<void()>) {
      opened_.append(path);
      return true;
    };
    return setup;
  }

  ConflictReviewOptions reviewOptions() {
    ConflictReviewOptions options;
    // With a private root, leftovers() sees this model's files and not those of another program on
    // the machine.
    options.temporaryRoot = temporary_;
    return options;
  }

  void recordNotices(testing::DriveUnderTest& app) { testing::recordNotices(app.session, this, notices_); }

  // Runs the event loop until the inspection's answer is stored. It returns the result instead of
  // checking it, so a timeout fails in the slot that called.
  static bool waitForDetail(ConflictReviewModel& review) {
    return QTest::qWaitFor([&] { return review.detail().has_value(); }, 120000);
  }

  // Returns at once if the session is already idle, so the work must have been started before;
  // resolve() and discard() make the session busy within the call.
  static bool waitIdle(testing::DriveUnderTest& app) {
    return QTest::qWaitFor([&] { return app.session.idle(); }, 180000);
  }

  QStringList leftovers() const {
    return QDir(temporary_).entryList({QStringLiteral("olto-drive-*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
  }

  // Inspecting and discarding need no more of a conflict than its id.
  static QVariantMap conflictMap(const QString& id) { return {{QStringLiteral("conflict_id"), id}}; }

  // The head text an operation compares with, as the sheet receives it.
  static QVariant headText(ConflictReviewModel& review, const QString& path) {
    // Listens before the read is requested, so that the answer cannot be missed.
    QSignalSpy read(&review, &ConflictReviewModel::headFileContentRead);
    const int request = review.readHeadFileContent(path);
    // The answer carries the number of its request. A timeout or another request's answer gives
    // "<no answer>", which stays distinct from the null value for a path the head does not hold.
    if (!read.wait(120000) || read.first().at(0).toInt() != request) {
      return QStringLiteral("<no answer>");
    }
    return read.first().at(1);
  }

 private slots:
  void initTestCase() {
    home_ = root_.filePath(QStringLiteral("home"));
    workspace_ = root_.filePath(QStringLiteral("workspace"));
    temporary_ = root_.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(home_));
    QVERIFY(QDir().mkpath(temporary_));
    // Child processes take over the environment as it is when they start, so these variables have
    // to be set before the first run().
    qputenv("HOME", home_.toUtf8());
    qputenv("OLTO_DRIVE_AUTH_FILE", "1");
    qputenv("XDG_CONFIG_HOME", root_.filePath(QStringLiteral("config")).toUtf8());
    QCOMPARE(run({QStringLiteral("init")}).status, 0);
    QCOMPARE(run({QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("--passphrase-stdin")},
                 "local owner credential\n")
                 .status,
             0);
    // agentConflict() checks out and publishes as codex, so this grant has to be in place before
    // the first slot.
    QCOMPARE(run({QStringLiteral("grants"), QStringLiteral("set"), QStringLiteral("codex"), QStringLiteral("agent")})
                 .status,
             0);
  }

  // Runs before the fixture is destroyed, so the workspace still exists when the program is told
  // to shut down.
  void cleanupTestCase() { run({QStringLiteral("shutdown")}); }

  void resolvesOperationByOperation() {
    write(QStringLiteral("a.txt"), "one\n", QStringLiteral("local-owner"));
    write(QStringLiteral("c.txt"), "sea\n", QStringLiteral("local-owner"));
    write(QStringLiteral("-weird.txt"), "weird\n", QStringLiteral("local-owner"));
    // Taken before the owner rewrites a.txt; a base taken afterwards would not be stale, and the
    // agent's commit would not conflict.
    const QString base = QString::fromStdString(head());
    write(QStringLiteral("a.txt"), "the owner's line\n", QStringLiteral("local-owner"));
    // Two rewrites, one deletion and one new file: the four operations expected below.
    const QString id = agentConflict(base, [](const QString& folder) {
      put(folder, QStringLiteral("a.txt"), "the agent's line\n");
      QFile::remove(folder + QStringLiteral("/c.txt"));
      put(folder, QStringLiteral("d.txt"), "new from the agent\n");
      put(folder, QStringLiteral("-weird.txt"), "weird, says the agent\n");
    });
    QVERIFY(!id.isEmpty());

    QVERIFY(openConflictIds().contains(id));

    testing::DriveUnderTest app(driveOptions());
    recordNotices(app);
    ConflictReviewModel review(app.session, app.sheets, app.drive, reviewOptions());
    review.inspectConflict(conflictMap(id));
    // The sheet opens within the call, while the detail stays null until the program answers.
    QCOMPARE(app.sheets.activeSheet(), conflictSheetId(id));
    QVERIFY(review.inspectedConflictDetail().isNull());
    QVERIFY(waitForDetail(review));
    const auto& ops = *review.detail()->candidate->operations;
    QCOMPARE(ops.size(), std::size_t{4});
    // Operations are looked up by path, so the test does not depend on the order in which the
    // program lists them.
    std::map<std::string, std::size_t> position;
    for (std::size_t index = 0; index < ops.size(); ++index) {
      position[ops[index].displayPath()] = index;
    }
    QCOMPARE(ops[position.at("c.txt")].kind(), records::ConflictCandidateOp::Kind::remove);

    // Head texts through "cat --": a name beginning with "-" reads too; a
    // path the head does not hold has no text, whatever the drive folder has.
    QCOMPARE(headText(review, QStringLiteral("a.txt")).toString(), QStringLiteral("the owner's line\n"));
    QCOMPARE(headText(review, QStringLiteral("-weird.txt")).toString(), QStringLiteral("weird\n"));
    QVERIFY(QDir().mkpath(app.drive.mountPath()));
    QFile draft(app.drive.mountPath() + QStringLiteral("/d.txt"));
    QVERIFY(draft.open(QIODevice::WriteOnly));
    draft.write("an unsynced draft\n");
    draft.close();
    QVERIFY(headText(review, QStringLiteral("d.txt")).isNull());

    // The merge goes to the user's editor as a plain-text file of its own,
    // which is gone once the sheet is.
    const QString merged = review.openConflictMergedInEditor(static_cast<int>(position.at("a.txt")),
                                                             QStringLiteral("draft\n"), QStringLiteral("a.txt"));
    QVERIFY(merged.startsWith(temporary_ + QStringLiteral("/olto-drive-merged-")));
    QVERIFY(merged.endsWith(QStringLiteral("/olto-drive-merged-a.txt")));
    // Nothing clears this list, so the exact comparison holds only while no earlier slot opens a
    // file.
    QCOMPARE(opened_, QStringList{merged});
    QVERIFY(notices_.contains(QStringLiteral("Opened olto-drive-merged-a.txt in your default editor")));
    QCOMPARE(review.readMergedFile(static_cast<int>(position.at("a.txt"))), std::optional<QString>(QStringLiteral("draft\n")));

    // Keyed by the operation's index in the candidate, not by its path.
    OpDecisions decisions;
    decisions[position.at("a.txt")] = records::Edited{"the owner's line\nthe agent's line\n"};
    decisions[position.at("c.txt")] = records::KeepLocal{};
    decisions[position.at("d.txt")] = records::KeepAgent{};
    // "-weird.txt" has no decision: the agent's operation.
    review.resolve(id, decisions, false);
    QCOMPARE(app.session.busy(), QStringLiteral("Committing resolution…"));
    QVERIFY(waitIdle(app));
    QVERIFY2(notices_.contains(QStringLiteral("Resolved conflict (4 ops) cleanly")), qPrintable(notices_.join(u'|')));
    QCOMPARE(app.sheets.activeSheet(), QString());
    QVERIFY(review.inspectedConflictDetail().isNull());
    // Polled, since the merged file's folder may disappear slightly after the session turns idle.
    QTRY_VERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(u' ')));
    QVERIFY(!QFile::exists(merged));

    QCOMPARE(cat(QStringLiteral("a.txt")), "the owner's line\nthe agent's line\n");
    QCOMPARE(cat(QStringLiteral("c.txt")), "sea\n");
    QCOMPARE(cat(QStringLiteral("d.txt")), "new from the agent\n");
    QCOMPARE(cat(QStringLiteral("-weird.txt")), "weird, says the agent\n");
    QVERIFY(!openConflictIds().contains(id));
    // The resolution is recorded as the owner's commit, although most of its content came from
    // codex.
    const auto latest = json({QStringLiteral("log"), QStringLiteral("--limit"), QStringLiteral("1")})["data"][0];
    QCOMPARE(latest["actor"]["actor"], "local-owner");
    QCOMPARE(QString::fromStdString(latest["actor"]["summary"].get<std::string>()),
             QStringLiteral("Resolved conflict ") + id + QStringLiteral(" in Olto Drive"));
  }

  void discardLeavesTheTreeAsItWas() {
    const QString base = QString::fromStdString(head());
    write(QStringLiteral("a.txt"), "owner again\n", QStringLiteral("local-owner"));
    const QString id = agentConflict(base, [](const QString& folder) {
      put(folder, QStringLiteral("a.txt"), "agent again\n");
      put(folder, QStringLiteral("e.txt"), "another agent file\n");
    });
    QVERIFY(openConflictIds().contains(id));
    // Taken after the agent's publish, so the comparison below covers the discard alone.
    const std::string before = head();

    testing::DriveUnderTest app(driveOptions());
    recordNotices(app);
    ConflictReviewModel review(app.session, app.sheets, app.drive, reviewOptions());
    review.inspectConflict(conflictMap(id));
    QVERIFY(waitForDetail(review));
    review.discard(conflictMap(id));
    QCOMPARE(app.session.busy(), QStringLiteral("Discarding…"));
    // Discarding closes the conflict's sheet.
    QCOMPARE(app.sheets.activeSheet(), QString());
    QVERIFY(review.inspectedConflictDetail().isNull());
    QVERIFY(waitIdle(app));
    QVERIFY2(notices_.contains(QStringLiteral("Conflict discarded")), qPrintable(notices_.join(u'|')));
    QVERIFY(!openConflictIds().contains(id));
    QCOMPARE(head(), before);
    QCOMPARE(cat(QStringLiteral("a.txt")), "owner again\n");
    // e.txt clashed with nothing, yet it is dropped too: a discard rejects the commit as a whole.
    QCOMPARE(cat(QStringLiteral("e.txt")), "<absent>");
  }

  void everyOperationKeptLocalDiscards() {
    const QString base = QString::fromStdString(head());
    write(QStringLiteral("a.txt"), "owner's third\n", QStringLiteral("local-owner"));
    const QString id = agentConflict(base, [](const QString& folder) { put(folder, QStringLiteral("a.txt"), "x\n"); });
    QVERIFY(!id.isEmpty());
    testing::DriveUnderTest app(driveOptions());
    recordNotices(app);
    ConflictReviewModel review(app.session, app.sheets, app.drive, reviewOptions());
    review.inspectConflict(conflictMap(id));
    QVERIFY(waitForDetail(review));
    // The only operation is kept local, so nothing of the agent's is left to commit and the model
    // takes the discard path, as the busy text shows.
    review.resolve(id, {{0, records::KeepLocal{}}}, false);
    QCOMPARE(app.session.busy(), QStringLiteral("Discarding…"));
    QCOMPARE(app.sheets.activeSheet(), QString());
    QVERIFY(waitIdle(app));
    QVERIFY(notices_.contains(QStringLiteral("Conflict discarded")));
    QVERIFY(!openConflictIds().contains(id));
    QCOMPARE(cat(QStringLiteral("a.txt")), "owner's third\n");
  }

  // An agent allowed to change instruction files proposes one beside an
  // ordinary file. Keeping its instruction change needs the user's approval,
  // which the program's own refusal asks for; keeping it local does not.
  void instructionFilesNeedApproval() {
    QCOMPARE(run({QStringLiteral("grants"), QStringLiteral("set"), QStringLiteral("claude"), QStringLiteral("owner")})
                 .status,
             0);
    testing::DriveUnderTest app(driveOptions());
    recordNotices(app);
    ConflictReviewModel review(app.session, app.sheets, app.drive, reviewOptions());
    // The order matters: the first round must leave AGENTS.md absent. Run the other way round, the
    // rejecting round would find "new rules" from the approved one instead of "<absent>".
    for (const bool keepInstructionChange : {false, true}) {
      const QString base = QString::fromStdString(head());
      write(QStringLiteral("plain.txt"), "owner\n", QStringLiteral("local-owner"));
      const QString folder = root_.filePath(QStringLiteral("instructing-%1").arg(keepInstructionChange));
      QCOMPARE(run({QStringLiteral("checkout"), QStringLiteral("--revision"), base, QStringLiteral("--actor"),
                    QStringLiteral("claude"), QStringLiteral("--"), folder})
                   .status,
               0);
      // In the second round the base already holds "agent\n" from the first, so writing that again
      // would change nothing and give no operation on plain.txt.
      put(folder, QStringLiteral("plain.txt"), keepInstructionChange ? "agent, twice\n" : "agent\n");
      put(folder, QStringLiteral("AGENTS.md"), keepInstructionChange ? "new rules\n" : "rejected rules\n");
      // Published here rather than through agentConflict(), which is tied to codex and does not
      // pass `--instruct`.
      const auto published = json({QStringLiteral("publish"), QStringLiteral("--checkout"), folder,
                                   QStringLiteral("--actor"), QStringLiteral("claude"), QStringLiteral("--instruct")});
      QCOMPARE(published["data"]["outcome"]["status"], "conflict");
      const QString id =
          QString::fromStdString(published["data"]["outcome"]["conflict"]["conflict_id"].get<std::string>());

      review.inspectConflict(conflictMap(id));
      QVERIFY(waitForDetail(review));
      const auto& ops = *review.detail()->candidate->operations;
      OpDecisions decisions;
      for (std::size_t index = 0; index < ops.size(); ++index) {
        const bool instruction = ops[index].displayPath() == "AGENTS.md";
        // Both sides are wrapped in OpResolution because the conditional needs one common type.
        // The first round keeps AGENTS.md local and plain.txt from the agent; the second keeps
        // both from the agent.
        decisions[index] = instruction && !keepInstructionChange ? records::OpResolution{records::KeepLocal{}}
                                                                 : records::OpResolution{records::KeepAgent{}};
      }
      // Drops earlier notices, so the empty list checked after the refusal and the success notice
      // both belong to this round.
      notices_.clear();
      review.resolve(id, decisions, false);
      QVERIFY(waitIdle(app));
      if (keepInstructionChange) {
        // Refused without a word of error: the sheet asks, then commits with approval.
        QVERIFY(review.instructionApprovalNeeded());
        QVERIFY2(notices_.isEmpty(), qPrintable(notices_.join(u'|')));
        // The refusal leaves the sheet, the detail and the open conflict in place, so the same
        // decisions can be sent again with approval.
        QCOMPARE(app.sheets.activeSheet(), conflictSheetId(id));
        QVERIFY(review.detail().has_value());
        QVERIFY(openConflictIds().contains(id));
        review.resolve(id, decisions, true);
        QVERIFY(!review.instructionApprovalNeeded());
        QVERIFY(waitIdle(app));
      }
      // The count covers the operations decided, not those taken over: the first round also says
      // 2, though AGENTS.md was kept local.
      QVERIFY2(notices_.contains(QStringLiteral("Resolved conflict (2 ops) cleanly")), qPrintable(notices_.join(u'|')));
      QVERIFY(!review.instructionApprovalNeeded());
      QCOMPARE(cat(QStringLiteral("plain.txt")), keepInstructionChange ? "agent, twice\n" : "agent\n");
      QCOMPARE(cat(QStringLiteral("AGENTS.md")), keepInstructionChange ? "new rules\n" : "<absent>");
      QVERIFY(!openConflictIds().contains(id));
    }
  }

  // The review sheet's session on the model: the head texts it shows come
  // from the program, and the commit carries out what was decided there.
  void theSessionCommitsWhatWasDecided() {
    write(QStringLiteral("s.txt"), "owner's s\n", QStringLiteral("local-owner"));
    write(QStringLiteral("t.txt"), "tee\n", QStringLiteral("local-owner"));
    const QString base = QString::fromStdString(head());
    write(QStringLiteral("s.txt"), "owner's s, later\n", QStringLiteral("local-owner"));
    const QString id = agentConflict(base, [](const QString& folder) {
      put(folder, QStringLiteral("s.txt"), "agent's s\n");
      QFile::remove(folder + QStringLiteral("/t.txt"));
      put(folder, QStringLiteral("u.txt"), "new u\n");
    });
    QVERIFY(!id.isEmpty());

    testing::DriveUnderTest app(driveOptions());
    recordNotices(app);
    ConflictReviewModel review(app.session, app.sheets, app.drive, reviewOptions());
    // Declared after the model it is given as commands, so it is destroyed first and does not
    // outlive it.
    ConflictSession session;
    // Set before the inspection starts, because the session takes only the detail of the conflict
    // it was given.
    session.setConflictId(id);
    session.setCommands(&review);
    review.inspectConflict(conflictMap(id));
    QTRY_VERIFY_WITH_TIMEOUT(session.loaded(), 120000);
    QCOMPARE(session.count(), 3);
    std::map<std::string, int> position;
    for (int index = 0; index < session.count(); ++index) {
      position[session.operations()[static_cast<std::size_t>(index)].displayPath()] = index;
    }
    // Selecting an operation starts the read of its head text, unless it is loaded or already on
    // its way. The decisions made afterwards apply to this selection, so each must follow its own
    // call.
    const auto showHeadText = [&](const char* path) {
      session.select(position.at(path));
      return QTest::qWaitFor([&] { return !session.loadingLocal(); }, 120000);
    };
    QVERIFY(showHeadText("s.txt"));
    QCOMPARE(session.localText(), QStringLiteral("owner's s, later\n"));
    session.editMerged();
    // Replaces the text that editMerged() started from the agent's side.
    session.setMergedText(QStringLiteral("owner's s, later\nagent's s\n"));
    QVERIFY(showHeadText("t.txt"));
    QCOMPARE(session.localText(), QStringLiteral("tee\n"));
    session.keepLocal();
    // "u.txt" keeps the agent's side, as seeded.
    session.commit(false);
    QVERIFY(waitIdle(app));
    QVERIFY2(notices_.contains(QStringLiteral("Resolved conflict (3 ops) cleanly")), qPrintable(notices_.join(u'|')));
    QCOMPARE(cat(QStringLiteral("s.txt")), "owner's s, later\nagent's s\n");
    QCOMPARE(cat(QStringLiteral("t.txt")), "tee\n");
    QCOMPARE(cat(QStringLiteral("u.txt")), "new u\n");
    QVERIFY(!openConflictIds().contains(id));
  }

  // Opening B before A's inspection answered: A's answer is never shown.
  void aLateInspectionAnswerIsDropped() {
    QStringList ids;
    for (const char* name : {"late-a.txt", "late-b.txt"}) {
      // Taken anew for each name, so each conflict has its own base and file, and neither depends
      // on the other.
      const QString base = QString::fromStdString(head());
      write(QString::fromLatin1(name), "owner\n", QStringLiteral("local-owner"));
      ids.append(agentConflict(base, [name](const QString& folder) { put(folder, QString::fromLatin1(name), "agent\n"); }));
      QVERIFY(!ids.last().isEmpty());
    }
    testing::DriveUnderTest app(driveOptions());
    ConflictReviewModel review(app.session, app.sheets, app.drive, reviewOptions());
    QStringList shown;
    connect(&review, &ConflictReviewModel::inspectedConflictDetailChanged, this, [&] {
      // The signal also fires when the detail is cleared; only details that were really shown are
      // recorded.
      if (review.detail()) {
        shown.append(QString::fromStdString(review.detail()->conflict_id));
      }
    });
    review.inspectConflict(conflictMap(ids[0]));
    // The event loop does not run in the test between the two calls, so the first answer is still
    // outstanding when the second conflict is opened.
    review.inspectConflict(conflictMap(ids[1]));
    QVERIFY(waitForDetail(review));
    // Gives a late answer for the first conflict time to arrive; were it shown, the list below
    // would hold a second id.
    QTest::qWait(1500);
    QCOMPARE(shown, QStringList{ids[1]});
    QCOMPARE(app.sheets.activeSheet(), conflictSheetId(ids[1]));
    // Closing the sheet before its answer: nothing is stored.
    review.inspectConflict(conflictMap(ids[0]));
    app.sheets.setActiveSheet({});
    QTest::qWait(1500);
    QVERIFY(!review.detail());
    // Settles both conflicts, one after the other, so the slot leaves neither of them open in the
    // shared workspace.
    for (const QString& id : ids) {
      review.discard(conflictMap(id));
      QVERIFY(waitIdle(app));
    }
  }
};

}  // namespace olto_app

// A core application is enough: the tests need an event loop for processes and signals, but no
// display.
QTEST_GUILESS_MAIN(olto_app::ConflictReviewProgramTest)

#include "conflict_review_program_test.moc"
