// HistoryModel against the real olto-drive built in this tree, in a private
// HOME: the feed lists what several actors did through the command line
// (edits, a binary file, a move, a delete, a link, a file named "-weird");
// Undo, the revert of one change and Recover Folder make exactly the
// revisions and files expected, checked afterwards through the command line;
// a reload adds a new revision to the list as one row, keeping the others.

#include <QAbstractItemModelTester>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "model/history/history_model.hpp"
#include "support/notice_recorder.hpp"
#include "support/private_home.hpp"

namespace olto_app {

// Commits a fixed series of revisions through the command line, then lets a HistoryModel load,
// undo, revert and recover them, and reads the outcome back with separate runs of the program. The
// slots run in the order they are declared and share one workspace, one drive and one model, so
// the commits of one slot are the starting point of the next. A typical slot reloads the feed,
// notes the head, acts through the model, waits until the session is idle and compares the notice
// with what the log gained. Two slots use a second model behind a shell script, which lets them
// hold or spoil an answer.
class HistoryModelProgramTest : public QObject {
  Q_OBJECT

 private:
  // Holds the home, the workspace, the sources, the checkouts and the gate folders. It is declared
  // first and so destroyed last, which keeps the folder in place until the members below are gone.
  QTemporaryDir root_;
  QString workspace_;
  // Filled by the recorder set up in initTestCase. restore() compares its size before and after an
  // action to tell a new notice from one left by an earlier action.
  QStringList notices_;
  std::unique_ptr<testing::DriveUnderTest> drive_;
  // Built on the session, sheets and drive inside drive_, so it has to be destroyed first. Its
  // place after drive_ gives that order, and cleanupTestCase resets the two in the same order.
  std::unique_ptr<HistoryModel> history_;
  // The feed's "now" while set: loads of the same log then make the same rows.
  std::optional<text::TimePoint> stoppedClock_;
  // The folder the next folder panel answers with; empty: cancelled.
  QString nextFolder_;
  // Gets an entry for a cancelled panel too, so an unchanged size proves that no panel was opened.
  QList<FolderRequest> panels_;

  static QString program() { return QStringLiteral(OLTO_DRIVE_BINARY); }

  struct Run {
    int status = -1;
    QByteArray output;
    QByteArray error;
  };

  // Runs the program to its end on the test's workspace, apart from the model, so that its answers
  // are an independent check of what the model did.
  Run run(const QStringList& arguments, const QByteArray& input = {}) const {
    QProcess process;
    process.start(program(), QStringList{QStringLiteral("--workspace"), workspace_} + arguments);
    process.write(input);
    // Closing the channel gives the program an end of file. A command that reads its standard
    // input, such as the login with --passphrase-stdin, would otherwise wait for more.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
  }

  // A command of the test's own hand that must succeed.
  bool commit(const QStringList& arguments) const {
    const Run result = run(arguments);
    // A failed QVERIFY prints only its expression, so the arguments and the program's own error
    // text are logged here.
    if (result.status != 0) {
      qWarning() << arguments << result.error;
    }
    return result.status == 0;
  }

  // The sources folder must exist already; initTestCase makes it. The local QFile closes on
  // return, so the bytes are written out before a command is given the path.
  QString file(const QString& name, const QByteArray& bytes) const {
    const QString path = root_.filePath(QStringLiteral("sources/") + name);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
      qWarning() << "cannot write" << path;
    }
    return path;
  }

  // The counter gives each call its own source file: source-1, source-2 and so on. The target path
  // stands after "--", so that a name such as -weird is taken as a path and not as an option.
  bool write(const QString& path, const QByteArray& bytes, const QString& actor) const {
    static int written = 0;
    return commit({QStringLiteral("write"), QStringLiteral("--file"),
                   file(QStringLiteral("source-%1").arg(++written), bytes), QStringLiteral("--actor"), actor,
                   QStringLiteral("--"), path});
  }

  // An empty optional means that the command failed, which the tests take as the sign that the
  // path is not at the head. The content comes out of a JSON string, so this suits text only;
  // binary files go through headBytes().
  std::optional<QByteArray> cat(const QString& path) const {
    const Run result = run({QStringLiteral("cat"), QStringLiteral("--"), path});
    if (result.status != 0) {
      return std::nullopt;
    }
    return QJsonDocument::fromJson(result.output).object().value(QStringLiteral("content")).toString().toUtf8();
  }

  // The head's bytes of a file, binary ones too, through a checkout.
  std::optional<QByteArray> headBytes(const QString& path) const {
    // Numbers the folders, so that each checkout goes into a new one and cannot show files left by
    // an earlier call.
    static int checkouts = 0;
    const QString folder = root_.filePath(QStringLiteral("checkout-%1").arg(++checkouts));
    if (!commit({QStringLiteral("checkout"), folder})) {
      return std::nullopt;
    }
    QFile in(folder + u'/' + path);
    if (!in.open(QIODevice::ReadOnly)) {
      return std::nullopt;
    }
    return in.readAll();
  }

  // The newest revision comes first. Output that is not JSON gives an empty array, so a failed
  // command shows up as missing revisions in the comparisons that follow.
  QJsonArray log(int limit) const {
    const Run result = run({QStringLiteral("log"), QStringLiteral("--limit"), QString::number(limit)});
    return QJsonDocument::fromJson(result.output).object().value(QStringLiteral("data")).toArray();
  }

  // Asks the program and not the model, so it gives the true head even while the model still shows
  // an older list. An empty log gives an empty string.
  QString headSequence() const { return log(1).at(0).toObject().value(QStringLiteral("sequence")).toString(); }

  static QString summaryOf(const QJsonValue& revision) {
    return revision.toObject().value(QStringLiteral("actor")).toObject().value(QStringLiteral("summary")).toString();
  }
  // The id sits in an object that has the same name as its key, hence the doubled lookup. This is
  // the raw id, such as local-owner, where the feed's badge says Local.
  static QString actorOf(const QJsonValue& revision) {
    return revision.toObject().value(QStringLiteral("actor")).toObject().value(QStringLiteral("actor")).toString();
  }

  // Loads until the list starts with the head (an earlier load may still answer first).
  bool reload() {
    const QString head = headSequence();
    history_->loadHistory(true);
    // The wait runs the event loop, which lets the model's answer arrive. If the list starts with
    // the head already, the condition holds at the first check and this returns while the load
    // just started may still be running.
    return QTest::qWaitFor(
        [&] { return sequenceAt(*history_->revisions(), 0) == head; },
        120000);
  }

  // Searches only the rows the model has loaded. A sequence that is not among them gives an empty
  // map, which restore() reports by name.
  QVariantMap revision(const QString& sequence) {
    for (const QVariant& revision : history_->revisions()->rows()) {
      if (revision.toMap().value(QStringLiteral("sequence")).toString() == sequence) {
        return revision.toMap();
      }
    }
    return {};
  }

  // The sequence of a row of the revision list, as a card reads it.
  static QString sequenceAt(const RevisionList& list, int at) {
    // roleNames() maps numbers to names, so key() searches it backwards for the number of the role
    // called "row".
    return list.index(at).data(list.roleNames().key("row")).toMap().value(QStringLiteral("sequence")).toString();
  }

  // An index past the end, or a revision without changes, gives an empty map and no error.
  static QVariantMap change(const QVariantMap& revision, int index) {
    return revision.value(QStringLiteral("firstChanges")).toList().value(index).toMap();
  }

  bool waitIdle() {
    // The undo and recover tests find the busy text set as soon as the model's call returns, so
    // waiting right after such a call does not end before the action has begun.
    return QTest::qWaitFor([&] { return drive_->session.busy().isEmpty(); }, 180000);
  }

  // Reverts the first change of a revision; the notice it ended with.
  QString restore(const QString& sequence) {
    // Problems come back as text in place of a notice, so that the caller's QCOMPARE fails and
    // prints the cause.
    const QVariantMap shown = revision(sequence);
    if (shown.isEmpty()) {
      return QStringLiteral("no revision ") + sequence;
    }
    // The count is compared, not the text, because two reverts can end with the same words: those
    // of revisions 11 and 10 both say "Restored -weird via forward revert revision".
    const qsizetype shownBefore = notices_.size();
    history_->restoreFile(change(shown, 0), shown);
    if (!waitIdle() || notices_.size() == shownBefore) {
      return QStringLiteral("did not run");
    }
    return notices_.last();
  }

  // The revisions committed since `before`, oldest first.
  QJsonArray committedSince(const QString& before) const {
    QJsonArray newer;
    for (const QJsonValue& revision : log(30)) {
      // Sequences are strings and must be compared as numbers: as text, "9" would come after "13".
      // The log lists the newest first, so prepending turns the result round. Only the 30 newest
      // revisions are looked at.
      if (revision.toObject().value(QStringLiteral("sequence")).toString().toULongLong() > before.toULongLong()) {
        newer.prepend(revision);
      }
    }
    return newer;
  }

  // The feed read through a program that stands in front of the real one:
  // it answers what the gate folder says (an error, a given text) or holds
  // the real log's output until told to let it go.
  struct GatedFeed {
    QString gate;
    std::unique_ptr<testing::DriveUnderTest> drive;
    // Uses the session, sheets and drive of the member above. Declared after it, the feed is
    // destroyed first.
    std::unique_ptr<HistoryModel> feed;

    QString head() const {
      return sequenceAt(*feed->revisions(), 0);
    }
    // For most names the script only looks whether the file exists; the content matters for
    // "answer", which it prints as it is.
    void set(const QString& name, const QByteArray& content = {}) const {
      QFile file(gate + u'/' + name);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(content);
    }
  };

  std::unique_ptr<GatedFeed> gatedFeed() {
    auto gated = std::make_unique<GatedFeed>();
    // The time in milliseconds keeps the gate of one test apart from that of another, so no file
    // left in one can steer the other.
    gated->gate = root_.filePath(QStringLiteral("gate-%1").arg(QDateTime::currentMSecsSinceEpoch()));
    if (!QDir().mkpath(gated->gate)) {
      return nullptr;
    }
    const QString wrapper = gated->gate + QStringLiteral("/olto-drive");
    QFile script(wrapper);
    if (!script.open(QIODevice::WriteOnly)) {
      return nullptr;
    }
    // The gate files are looked at in a fixed order: "fail" wins over "answer", and both keep the
    // real program from running. The real output is read before "hold" is tested, so a held answer
    // shows the log as it was then. Removing "hold" tells the test that the log has been read and
    // lets later calls pass. "answered" is touched after the output is printed. The $(...) strips
    // the final newline, and printf puts one back.
    script.write(QStringLiteral("#!/bin/sh\n"
                                "gate='%1'\n"
                                "if [ -e \"$gate/fail\" ]; then\n"
                                "  echo 'no daemon answered' >&2; touch \"$gate/answered\"; exit 1\n"
                                "fi\n"
                                "if [ -e \"$gate/answer\" ]; then cat \"$gate/answer\"; touch \"$gate/answered\"; exit 0; fi\n"
                                "out=$('%2' \"$@\") || exit $?\n"
                                "if [ -e \"$gate/hold\" ]; then\n"
                                "  rm -f \"$gate/hold\"\n"
                                "  while [ ! -e \"$gate/release\" ]; do sleep 0.05; done\n"
                                "fi\n"
                                "printf '%s\\n' \"$out\"\n"
                                "touch \"$gate/answered\"\n")
                     .arg(gated->gate, program())
                     .toUtf8());
    // Writes out the buffered text and gives up the write handle before the script is started; a
    // system may refuse to run a file that is still open for writing.
    script.close();
    // A newly created file is not executable, so the owner's right to run it is added to those it
    // has.
    script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    testing::DriveSetup setup = testing::realDriveOptions(root_, root_.filePath(QStringLiteral("home")));
    // The path is captured by copy, because the function may be called long after this one has
    // returned.
    setup.session.locateProgram = [wrapper] { return wrapper; };
    // run() names the workspace with an option; the app's drive is told of the same one through
    // its environment.
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), workspace_);
    gated->drive = std::make_unique<testing::DriveUnderTest>(std::move(setup));
    gated->feed = std::make_unique<HistoryModel>(gated->drive->session, gated->drive->sheets, gated->drive->drive,
                                                 HistoryModelOptions{});
    return gated;
  }

 private slots:
  void initTestCase() {
    const QString home = root_.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    QVERIFY(QDir().mkpath(root_.filePath(QStringLiteral("sources"))));
    // Has to come before the first run(): a QProcess started without an environment of its own
    // inherits this one, which keeps the commands out of the real home.
    qputenv("HOME", home.toUtf8());
    qputenv("OLTO_DRIVE_AUTH_FILE", "1");
    qputenv("XDG_CONFIG_HOME", root_.filePath(QStringLiteral("config")).toUtf8());
    workspace_ = root_.filePath(QStringLiteral("workspace"));
    QCOMPARE(run({QStringLiteral("init")}).status, 0);
    QCOMPARE(run({QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("--passphrase-stdin")},
                 "local owner credential\n")
                 .status,
             0);
    // The agents are given their grants before the commands below commit under their names.
    for (const QString& agent : {QStringLiteral("codex"), QStringLiteral("claude-code")}) {
      QVERIFY(commit({QStringLiteral("grants"), QStringLiteral("set"), agent, QStringLiteral("agent")}));
    }
    const QString owner = QStringLiteral("local-owner");
    const QString codex = QStringLiteral("codex");
    const QString claude = QStringLiteral("claude-code");
    // The numbers at the right are the sequences these commands get; the new workspace starts at
    // 0. The slots name revisions by them, so a command added or dropped here shifts what they
    // refer to. The check that the head is 13 notices a change in the count.
    QVERIFY(commit({QStringLiteral("mkdir"), QStringLiteral("docs"), QStringLiteral("--actor"), owner}));  // 1
    QVERIFY(write(QStringLiteral("docs/a.txt"), "first words\n", owner));                                 // 2
    QVERIFY(write(QStringLiteral("docs/a.txt"), "codex rewrote it\n", codex));                            // 3
    QVERIFY(commit({QStringLiteral("mkdir"), QStringLiteral("bin"), QStringLiteral("--actor"), owner}));   // 4
    // The length is given because the first byte is zero: without it the text would end there and
    // the file would be empty.
    QVERIFY(write(QStringLiteral("bin/b.bin"), QByteArray("\x00\xff\x01\x80", 4), claude));              // 5
    QVERIFY(write(QStringLiteral("bin/b.bin"), QByteArray("\xfe\x00\x02", 3), claude));                  // 6
    QVERIFY(write(QStringLiteral("docs/new.txt"), "made by codex\n", codex));                             // 7
    QVERIFY(write(QStringLiteral("docs/old.txt"), "kept words\n", owner));                                // 8
    QVERIFY(commit({QStringLiteral("mv"), QStringLiteral("docs/old.txt"), QStringLiteral("docs/renamed.txt"),
                    QStringLiteral("--actor"), codex}));                                                  // 9
    QVERIFY(write(QStringLiteral("-weird"), "weird\n", codex));                                           // 10
    QVERIFY(write(QStringLiteral("-weird"), "weirder\n", codex));                                         // 11
    QVERIFY(write(QStringLiteral("trash.txt"), "short-lived\n", owner));                                  // 12
    QVERIFY(commit({QStringLiteral("rm"), QStringLiteral("trash.txt"), QStringLiteral("--actor"), codex}));  // 13
    QCOMPARE(headSequence(), QStringLiteral("13"));

    testing::DriveSetup setup = olto_app::testing::realDriveOptions(root_, home);
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), workspace_);
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_MOUNT_PATH"), root_.filePath(QStringLiteral("drive")));
    // Stands in for the panel and answers within the call. That is why the tests can look at the
    // busy text directly after recover().
    setup.drive.services.chooseFolder = [this](const FolderRequest& panel, PanelAnswer chosen) {
      panels_.append(panel);
      chosen(nextFolder_.isEmpty() ? std::nullopt : std::optional(nextFolder_));
    };
    drive_ = std::make_unique<testing::DriveUnderTest>(std::move(setup));
    testing::recordNotices(drive_->session, this, notices_);
    history_ = std::make_unique<HistoryModel>(drive_->session, drive_->sheets, drive_->drive,
                                              HistoryModelOptions{[this] { return stoppedClock_.value_or(text::systemNow()); }});
  }

  // The model goes before the drive it is built on. The unmount repeats the one in
  // aLinkIsNeverRestoredAsAFile, for a run in which that slot stopped early; its result is
  // ignored, as normally nothing is mounted any more. Both commands run while root_ still exists.
  void cleanupTestCase() {
    history_.reset();
    drive_.reset();
    run({QStringLiteral("unmount"), QStringLiteral("--destination"), root_.filePath(QStringLiteral("linked"))});
    run({QStringLiteral("shutdown")});
  }

  void theFeedListsWhatTheActorsDid() {
    // Holds only as long as no earlier slot has loaded the feed, so this slot has to stay the
    // first.
    QVERIFY(!history_->historyLoaded());
    QVERIFY(reload());
    const QVariantList shown = history_->revisions()->rows();
    // The 13 commands of initTestCase and the initial revision 0 make 14 rows.
    QCOMPARE(shown.size(), 14);
    QCOMPARE(shown.first().toMap().value(QStringLiteral("sequence")).toString(), QStringLiteral("13"));
    QCOMPARE(shown.last().toMap().value(QStringLiteral("sequence")).toString(), QStringLiteral("0"));

    const QVariantMap deleted = revision(QStringLiteral("13"));
    QCOMPARE(deleted.value(QStringLiteral("actorBadge")).toString(), QStringLiteral("Codex"));
    QCOMPARE(deleted.value(QStringLiteral("ownerActor")).toBool(), false);
    QCOMPARE(change(deleted, 0).value(QStringLiteral("operationBadge")).toString(), QStringLiteral("delete"));
    // A deleted file had a state before the change, so hasBefore is true here. Revision 7 created
    // its file and has none, which is checked as false further down.
    QCOMPARE(change(deleted, 0).value(QStringLiteral("hasBefore")).toBool(), true);
    const QVariantMap moved = revision(QStringLiteral("9"));
    QCOMPARE(moved.value(QStringLiteral("summary")).toString(), QStringLiteral("docs/renamed.txt"));
    QCOMPARE(change(moved, 0).value(QStringLiteral("operationBadge")).toString(), QStringLiteral("move"));
    QCOMPARE(history_->changesOf(QStringLiteral("9")).value(0).toMap().value(QStringLiteral("displayPath")),
             QVariant(QStringLiteral("docs/renamed.txt")));
    // A sequence that is not in the list gives no changes, not an error.
    QVERIFY(history_->changesOf(QStringLiteral("99")).isEmpty());
    const QVariantMap binary = revision(QStringLiteral("6"));
    QCOMPARE(binary.value(QStringLiteral("actorBadge")).toString(), QStringLiteral("Claude Code"));
    QCOMPARE(change(binary, 0).value(QStringLiteral("displayPath")).toString(), QStringLiteral("bin/b.bin"));
    const QVariantMap created = revision(QStringLiteral("7"));
    QCOMPARE(change(created, 0).value(QStringLiteral("hasBefore")).toBool(), false);
    QCOMPARE(change(created, 0).value(QStringLiteral("fileName")).toString(), QStringLiteral("new.txt"));
    const QVariantMap owned = revision(QStringLiteral("2"));
    QCOMPARE(owned.value(QStringLiteral("actorBadge")).toString(), QStringLiteral("Local"));
    QCOMPARE(owned.value(QStringLiteral("ownerActor")).toBool(), true);
    QVERIFY(owned.value(QStringLiteral("undoable")).toBool());
    const QVariantMap initial = revision(QStringLiteral("0"));
    QVERIFY(!initial.value(QStringLiteral("undoable")).toBool());
    QVERIFY(!initial.value(QStringLiteral("revertible")).toBool());
  }

  // The screens hear of a change before the models and make the sheet,
  // which reloads as it is made: the load the model started as the sheet
  // was asked for stands for it, so the log is read once.
  void openingTheFeedReadsTheLogOnce() {
    HistoryModel* made = nullptr;
    // Connected before the model below is made, because Qt calls slots in the order of their
    // connection: the handler then runs ahead of the model's own. The pointer is still null here
    // and is set before the sheet is changed.
    const QMetaObject::Connection sheet = connect(&drive_->sheets, &SheetRouter::activeSheetChanged, this, [&] {
      if (drive_->sheets.activeSheet() == QStringLiteral("activity")) {
        made->loadHistory(true);
      }
    });
    HistoryModel feed(drive_->session, drive_->sheets, drive_->drive, HistoryModelOptions{});
    made = &feed;
    int reads = 0;
    connect(&feed, &HistoryModel::revisionsListed, this, [&reads] { ++reads; });
    drive_->sheets.setActiveSheet(QStringLiteral("activity"));
    QTRY_COMPARE(reads, 1);
    // Leaves time for a second read to show itself; the count would be 1 at first even if another
    // were on its way.
    QTest::qWait(1500);
    QCOMPARE(reads, 1);
    // The handler refers to local variables of this slot. Left connected, it would run again when
    // recoversARevisionIntoANewFolder opens the same sheet.
    disconnect(sheet);
    drive_->sheets.setActiveSheet(QString());
  }


  void undoCommitsTheReverseAsTheOwner() {
    QVERIFY(reload());
    const QString before = headSequence();
    // Revision 7 created docs/new.txt, so its reverse is a removal and cat() finds nothing
    // afterwards. The commit is the owner's, although codex made the revision.
    history_->undoRevision(revision(QStringLiteral("7")));
    QCOMPARE(drive_->session.busy(), QStringLiteral("Undoing rev 7…"));
    QVERIFY(waitIdle());
    QCOMPARE(drive_->session.notice(), QStringLiteral("Undid rev 7 (1 change) as a new forward revision"));
    const QJsonArray committed = committedSince(before);
    QCOMPARE(committed.size(), 1);
    QCOMPARE(actorOf(committed[0]), QStringLiteral("local-owner"));
    QCOMPARE(summaryOf(committed[0]), QStringLiteral("Undo rev 7"));
    QVERIFY(!cat(QStringLiteral("docs/new.txt")));
    // The reload after the action lists the new revision first.
    QTRY_COMPARE_WITH_TIMEOUT(sequenceAt(*history_->revisions(), 0),
                              committed[0].toObject().value(QStringLiteral("sequence")).toString(), 60000);
  }

  void refusalsRunNothing() {
    QVERIFY(reload());
    const QString before = headSequence();
    history_->undoRevision(revision(QStringLiteral("0")));
    QCOMPARE(drive_->session.notice(), QStringLiteral("Cannot undo the initial revision"));
    // The map is made by hand to pair a real change with sequence 0, which has no revision before
    // it to go back to.
    history_->restoreFile(change(revision(QStringLiteral("1")), 0), QVariantMap{{QStringLiteral("sequence"), "0"}});
    QCOMPARE(drive_->session.notice(), QStringLiteral("Cannot revert before revision 1"));
    // Revision 5 does have a change in the log. The count of 0 in the map is what leads to the
    // refusal, so the model goes by the map it is given.
    history_->undoRevision(QVariantMap{{QStringLiteral("sequence"), "5"}, {QStringLiteral("changeCount"), 0}});
    QCOMPARE(drive_->session.notice(), QStringLiteral("Revision 5 has no file changes to undo"));
    QVERIFY(drive_->session.busy().isEmpty());
    QCOMPARE(headSequence(), before);
  }

  void restoresATextFile() {
    QVERIFY(reload());
    const QString before = headSequence();
    // Revision 3 replaced what revision 2 had written, so the revert brings back "first words".
    QCOMPARE(restore(QStringLiteral("3")), QStringLiteral("Restored docs/a.txt via forward revert revision"));
    QCOMPARE(cat(QStringLiteral("docs/a.txt")), std::optional<QByteArray>("first words\n"));
    const QJsonArray committed = committedSince(before);
    QCOMPARE(committed.size(), 1);
    QCOMPARE(actorOf(committed[0]), QStringLiteral("local-owner"));
    QCOMPARE(summaryOf(committed[0]), QStringLiteral("Undo rev 3: restore docs/a.txt"));
    // The private work folder is gone.
    QCOMPARE(QDir(QDir::tempPath()).entryList({QStringLiteral("olto-drive-undo-*")}, QDir::Dirs), QStringList());
  }

  void restoresABinaryFileFromTheExport() {
    QVERIFY(reload());
    const QString before = headSequence();
    QCOMPARE(restore(QStringLiteral("6")), QStringLiteral("Restored bin/b.bin via forward revert revision"));
    // Revision 6 left three bytes, and the four of revision 5 must return unchanged. They include
    // a zero and bytes that are not valid UTF-8, so they are compared through a checkout and not
    // through cat().
    QCOMPARE(headBytes(QStringLiteral("bin/b.bin")), std::optional(QByteArray("\x00\xff\x01\x80", 4)));
    const QJsonArray committed = committedSince(before);
    QCOMPARE(committed.size(), 1);
    QCOMPARE(summaryOf(committed[0]), QStringLiteral("Undo rev 6: restore bin/b.bin"));
    QCOMPARE(QDir(QDir::tempPath()).entryList({QStringLiteral("olto-drive-undo-*")}, QDir::Dirs), QStringList());
  }

  void restoresAFileNamedLikeAnOption() {
    QVERIFY(reload());
    const QString before = headSequence();
    QCOMPARE(restore(QStringLiteral("11")), QStringLiteral("Restored -weird via forward revert revision"));
    QCOMPARE(cat(QStringLiteral("-weird")), std::optional<QByteArray>("weird\n"));
    QCOMPARE(summaryOf(committedSince(before)[0]), QStringLiteral("Undo rev 11: restore -weird"));
    // Undoing its creation removes it.
    QVERIFY(reload());
    // Revision 10 created the file, so its revert removes it. The notice still says "Restored";
    // only the summary of the commit tells a removal from a restore.
    QCOMPARE(restore(QStringLiteral("10")), QStringLiteral("Restored -weird via forward revert revision"));
    QVERIFY(!cat(QStringLiteral("-weird")));
    QCOMPARE(summaryOf(log(1)[0]), QStringLiteral("Undo rev 10: remove -weird"));
  }

  void restoresADeletedFile() {
    QVERIFY(reload());
    QCOMPARE(restore(QStringLiteral("13")), QStringLiteral("Restored trash.txt via forward revert revision"));
    QCOMPARE(cat(QStringLiteral("trash.txt")), std::optional<QByteArray>("short-lived\n"));
  }

  void removesACreatedFile() {
    QVERIFY(write(QStringLiteral("docs/later.txt"), "added later\n", QStringLiteral("codex")));
    QVERIFY(reload());
    // Read from the log, not written as a number, because the slots before this one have added
    // revisions of their own. It also marks the point after which only the revert may follow.
    const QString created = headSequence();
    QCOMPARE(restore(created), QStringLiteral("Restored docs/later.txt via forward revert revision"));
    QVERIFY(!cat(QStringLiteral("docs/later.txt")));
    const QJsonArray committed = committedSince(created);
    QCOMPARE(committed.size(), 1);
    QCOMPARE(summaryOf(committed[0]), QStringLiteral("Undo rev ") + created + QStringLiteral(": remove docs/later.txt"));
  }

  void restoresAMoveAndRemovesTheMovedToPath() {
    QVERIFY(reload());
    const QString before = headSequence();
    QCOMPARE(restore(QStringLiteral("9")), QStringLiteral("Restored docs/renamed.txt via forward revert revision"));
    QCOMPARE(cat(QStringLiteral("docs/old.txt")), std::optional<QByteArray>("kept words\n"));
    QVERIFY(!cat(QStringLiteral("docs/renamed.txt")));
    const QJsonArray committed = committedSince(before);
    // Reverting a move takes two commits, first the old path and then the removal of the new one.
    // In that order the content has a path at each step.
    QCOMPARE(committed.size(), 2);
    QCOMPARE(summaryOf(committed[0]), QStringLiteral("Undo rev 9: restore docs/old.txt"));
    QCOMPARE(summaryOf(committed[1]), QStringLiteral("Undo rev 9: remove moved docs/renamed.txt"));
  }

  void aMovedToPathThatCannotBeRemovedIsAnError() {
    // The moved-to path is gone already: the restore is committed, the
    // removal fails, and the user is told both.
    QVERIFY(reload());
    const QString before = headSequence();
    const QString notice = restore(QStringLiteral("9"));
    QVERIFY2(drive_->session.noticeIsError(), qPrintable(notice));
    QVERIFY2(notice.startsWith(QStringLiteral("Restored docs/old.txt, but couldn’t remove docs/renamed.txt: ")),
             qPrintable(notice));
    const QJsonArray committed = committedSince(before);
    QCOMPARE(committed.size(), 1);
    QCOMPARE(summaryOf(committed[0]), QStringLiteral("Undo rev 9: restore docs/old.txt"));
  }

  void aLinkIsNeverRestoredAsAFile() {
    // A synchronized folder commits the link; the owner then removes it.
    const QString linked = root_.filePath(QStringLiteral("linked"));
    QVERIFY(commit({QStringLiteral("mount"), QStringLiteral("--destination"), linked, QStringLiteral("--actor"),
                    QStringLiteral("local-owner")}));
    // The target is relative to the folder that holds the link, so it points at the mounted copy
    // of docs/a.txt.
    QVERIFY(QFile::link(QStringLiteral("docs/a.txt"), linked + QStringLiteral("/link")));
    QVERIFY(commit({QStringLiteral("sync"), QStringLiteral("--destination"), linked}));
    QVERIFY(commit({QStringLiteral("unmount"), QStringLiteral("--destination"), linked}));
    QVERIFY(commit({QStringLiteral("rm"), QStringLiteral("link"), QStringLiteral("--actor"), QStringLiteral("local-owner")}));
    QVERIFY(reload());
    // This revision removed the link, so the state before it is a symlink and not file content.
    // The revert ends with an error notice, and the head stays where it is.
    const QString removed = headSequence();
    QCOMPARE(change(revision(removed), 0).value(QStringLiteral("before")).toMap().value(QStringLiteral("kind")),
             QVariant(QStringLiteral("symlink")));
    QCOMPARE(restore(removed), QStringLiteral("Nothing to restore for link"));
    QVERIFY(drive_->session.noticeIsError());
    QCOMPARE(headSequence(), removed);
    QVERIFY(!cat(QStringLiteral("link")));
  }

  void recoversARevisionIntoANewFolder() {
    QVERIFY(reload());
    drive_->sheets.setActiveSheet(QStringLiteral("activity"));
    const QString before = headSequence();
    nextFolder_ = root_.filePath(QStringLiteral("Restore"));
    history_->recover(QStringLiteral("3"));
    QCOMPARE(panels_.last().message, QStringLiteral("Choose a new, empty folder for revision 3"));
    QCOMPARE(panels_.last().acceptLabel, QStringLiteral("Recover To"));
    QCOMPARE(drive_->session.busy(), QStringLiteral("Recovering revision 3…"));
    QCOMPARE(drive_->sheets.activeSheet(), QString());
    QVERIFY(waitIdle());
    QCOMPARE(drive_->session.notice(), QStringLiteral("Revision 3 recovered to Restore"));
    QFile recovered(nextFolder_ + QStringLiteral("/docs/a.txt"));
    QVERIFY(recovered.open(QIODevice::ReadOnly));
    QCOMPARE(recovered.readAll(), QByteArray("codex rewrote it\n"));
    // The folder bin was made in revision 4, so a tree of revision 3 must not have it. In the same
    // way docs/a.txt has the words of codex, although a later revert changed them at the head.
    QVERIFY(!QFileInfo::exists(nextFolder_ + QStringLiteral("/bin")));
    QCOMPARE(headSequence(), before);

    // A folder that holds files is refused; nothing is written into it.
    nextFolder_ = root_.filePath(QStringLiteral("sources"));
    // Lists hidden entries too, so that even a leftover dot file would make the comparison below
    // fail.
    const QStringList held = QDir(nextFolder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    history_->recover(QStringLiteral("3"));
    QVERIFY(waitIdle());
    QVERIFY(drive_->session.noticeIsError());
    QCOMPARE(QDir(nextFolder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), held);

    // A cancelled panel does nothing.
    nextFolder_.clear();
    // Clears the error of the refused recovery; otherwise the check for an empty notice would see
    // that one.
    drive_->session.dismissNotice();
    history_->recover(QStringLiteral("3"));
    QVERIFY(drive_->session.busy().isEmpty());
    QVERIFY(drive_->session.notice().isEmpty());
  }

  void aSecondActionWhileBusyIsIgnored() {
    QVERIFY(reload());
    const QString before = headSequence();
    // Set by hand to stand for a running action. The undo, the revert and the recovery below must
    // then leave the busy text, the panels and the log untouched.
    drive_->session.setBusy(QStringLiteral("Syncing…"));
    history_->undoRevision(revision(QStringLiteral("12")));
    history_->restoreFile(change(revision(QStringLiteral("12")), 0), revision(QStringLiteral("12")));
    const int panels = int(panels_.size());
    history_->recover(QStringLiteral("3"));
    QCOMPARE(int(panels_.size()), panels);
    QCOMPARE(drive_->session.busy(), QStringLiteral("Syncing…"));
    // Without this the session would stay busy, and waitIdle() in a later slot could only time
    // out.
    drive_->session.setBusy({});
    QCOMPARE(headSequence(), before);
  }

  // An edit made outside the app shows in the feed before the next refresh:
  // the drive's figures follow the feed's newest revision.
  void theFiguresFollowTheFeedsNewestRevision() {
    const auto shownHead = [this] { return drive_->drive.presentation().revisionText; };
    const QString before = headSequence();
    drive_->drive.refresh();
    // Waits until the old head is shown, so that the later change can only come from the new
    // revision. After the write only the feed is reloaded; refresh() is not called again.
    QTRY_COMPARE_WITH_TIMEOUT(shownHead(), QStringLiteral("rev ") + before, 120000);
    QVERIFY(write(QStringLiteral("docs/later.txt"), "written while the app looked away\n", QStringLiteral("local-owner")));
    const QString after = headSequence();
    QVERIFY(after != before);
    QVERIFY(reload());
    QTRY_COMPARE_WITH_TIMEOUT(shownHead(), QStringLiteral("rev ") + after, 120000);
  }

  // A revision made outside the app arrives as one row inserted on top: the
  // cards of the revisions shown before keep their rows.
  void aNewRevisionIsOneRowInsertedOnTop() {
    QVERIFY(reload());
    RevisionList& list = *history_->revisions();
    QVERIFY(history_->historyLoaded());
    // Checks the model's signals and indexes for consistency while the list changes, and reports a
    // breach as a failure of this test.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int rowsBefore = list.rowCount();
    // A persistent index follows its row: it must move from 0 to 1 when a row is inserted above
    // it. After a reset it would be invalid.
    const QPersistentModelIndex previousHead = list.index(0);
    const QString previousSequence = sequenceAt(list, 0);

    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&list, &QAbstractItemModel::rowsMoved);
    QVERIFY(write(QStringLiteral("docs/outside.txt"), "written beside the app\n", QStringLiteral("codex")));
    QVERIFY(reload());

    QCOMPARE(inserted.size(), 1);
    // The arguments of rowsInserted are the parent, the first row and the last row. Both being 0
    // means a single row at the top.
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QCOMPARE(inserted.first().at(2).toInt(), 0);
    QCOMPARE(sequenceAt(list, 0), headSequence());
    QCOMPARE(previousHead.row(), 1);
    QCOMPARE(sequenceAt(list, 1), previousSequence);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(moved.size(), 0);
    // A full list lets its oldest revision go.
    QCOMPARE(removed.size(), rowsBefore == 30 ? 1 : 0);
  }

  // The drive screen's strip shows the newest revision: one made outside the
  // app becomes it with the next load.
  void theStripFollowsTheNewestRevision() {
    // The revisions' ages stay as they are: a load of the same log, such as
    // the one the overview asks for once the feed shows a newer revision than
    // it knew, then changes nothing on the strip, however late it ends.
    stoppedClock_ = text::systemNow() + std::chrono::hours(1);
    // A failed check returns from the slot at once. The guard sets the clock going again in that
    // case too, so later slots do not inherit the stopped one.
    const auto restart = qScopeGuard([this] { stoppedClock_.reset(); });
    const RevisionList& list = *history_->revisions();
    history_->loadHistory(true);
    // Shown as that clock tells the ages.
    QTRY_COMPARE_WITH_TIMEOUT(list.rows().value(0).toMap().value(QStringLiteral("when")).toString(),
                              QStringLiteral("1 hour ago"), 120000);
    // Made only after the list shows the ages of the stopped clock, so that the change of the
    // texts is not counted as a new first row.
    QSignalSpy newest(&list, &KeyedRowList::firstRowChanged);
    QVERIFY(write(QStringLiteral("docs/strip.txt"), "shown on the strip\n", QStringLiteral("codex")));
    QVERIFY(reload());
    QCOMPARE(newest.size(), 1);
    // As the strip reads it.
    const auto latest = list.property("latest").value<LatestRevision>();
    QCOMPARE(latest.actorBadge, QStringLiteral("Codex"));
    QCOMPARE(latest.summary, QStringLiteral("docs/strip.txt"));
    QCOMPARE(latest.when, list.rows().front().toMap().value(QStringLiteral("when")).toString());
    QVERIFY(!latest.when.isEmpty());
  }

  // Loads overlap and end in any order: an answer read before a newer one
  // was shown never replaces it.
  void anOlderAnswerNeverReplacesANewerOne() {
    const std::unique_ptr<GatedFeed> gated = gatedFeed();
    QVERIFY(gated);
    const QString older = headSequence();
    // Set before the load starts, because the script looks for it as soon as it has read the log.
    gated->set(QStringLiteral("hold"));
    gated->feed->loadHistory(true);
    // The first load has read the log and holds its answer.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(gated->gate + QStringLiteral("/hold")), 60000);
    QVERIFY(write(QStringLiteral("docs/meanwhile.txt"), "written while a load was held\n", QStringLiteral("local-owner")));
    const QString newer = headSequence();
    QVERIFY(newer != older);
    gated->feed->loadHistory(true);
    // The first load has removed "hold", so this one passes through and shows the newer head while
    // the first is still waiting.
    QTRY_COMPARE_WITH_TIMEOUT(gated->head(), newer, 60000);
    int changes = 0;
    // Counts from here on, with the newer list already shown, so that anything counted would come
    // from the late answer.
    connect(gated->feed.get(), &HistoryModel::revisionsListed, this, [&changes] { ++changes; });
    gated->set(QStringLiteral("release"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(gated->gate + QStringLiteral("/answered")), 60000);
    // Time for the held answer to be read and handed over.
    QTest::qWait(1500);
    QCOMPARE(gated->head(), newer);
    QCOMPARE(changes, 0);
  }

  // A load that fails or answers what is not a log leaves the list shown,
  // and the next good answer is shown.
  void aFailedLoadKeepsTheListShown() {
    const std::unique_ptr<GatedFeed> gated = gatedFeed();
    QVERIFY(gated);
    gated->feed->loadHistory(true);
    const QString head = headSequence();
    QTRY_COMPARE_WITH_TIMEOUT(gated->head(), head, 60000);
    const QVariantList shown = gated->feed->revisions()->rows();
    struct Case {
      const char* name;
      QString file;
      QByteArray content;
    };
    // Each case fails at another depth: the exit status, the JSON itself, an object where the list
    // belongs, an entry without its sequence, and a change whose "before" is a plain string.
    const Case cases[] = {
        {"the command fails", QStringLiteral("fail"), {}},
        {"not JSON", QStringLiteral("answer"), "log: 30 revisions\n"},
        {"no list", QStringLiteral("answer"), R"({"data":{"sequence":"1"}})"},
        {"a revision without its number", QStringLiteral("answer"), R"({"data":[{"timestamp":"2026-12-01T10:00:00Z"}]})"},
        {"a broken change", QStringLiteral("answer"),
         R"({"data":[{"sequence":"1","timestamp":"2026-12-01T10:00:00Z","changes":[{"before":"a.txt"}]}]})"},
    };
    for (const Case& failing : cases) {
      gated->set(failing.file, failing.content);
      // Removes the mark of the previous load, so that the wait below ends with the answer of this
      // one.
      QFile::remove(gated->gate + QStringLiteral("/answered"));
      gated->feed->loadHistory(true);
      QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(gated->gate + QStringLiteral("/answered")), 60000);
      // Time for the answer to be read and handed over.
      QTest::qWait(500);
      QVERIFY2(gated->feed->revisions()->rows() == shown, failing.name);
      // The script looks for "fail" first, so a file left from the first case would hide the cases
      // after it, and a leftover "answer" would keep the last load from the real log.
      QFile::remove(gated->gate + u'/' + failing.file);
    }
    // The new revision makes the next good answer differ from the list kept so far; without it the
    // last check would pass on the old rows.
    QVERIFY(write(QStringLiteral("docs/after.txt"), "after the failures\n", QStringLiteral("local-owner")));
    gated->feed->loadHistory(true);
    QTRY_COMPARE_WITH_TIMEOUT(gated->head(), headSequence(), 60000);
  }

  void anotherWorkspaceEmptiesTheHistory() {
    QVERIFY(reload());
    QVERIFY(history_->historyLoaded());
    // Has to stay in the last slot: run() goes on using workspace_, so a later reload() would wait
    // for a head that this model no longer loads. The list is empty as soon as the call returns,
    // without waiting for a load.
    drive_->drive.chooseWorkspace(root_.filePath(QStringLiteral("elsewhere")));
    QVERIFY(!history_->historyLoaded());
    QCOMPARE(history_->revisions()->rowCount(), 0);
  }
};

}  // namespace olto_app

// Runs the slots with a QCoreApplication, so the test needs no window system.
QTEST_GUILESS_MAIN(olto_app::HistoryModelProgramTest)
#include "history_model_program_test.moc"
