// Sync Now, the handoff card's load, Save Backup and Export Diagnostics
// against the real olto-drive built in this tree, in a private HOME, on a
// synchronized folder; the backup is read back through a restore. A new
// handoff replaces the card's row in place.

#include <QAbstractItemModelTester>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "model/account/backup_actions.hpp"
#include "model/account/recovery_model.hpp"
#include "model/drive/handoffs_model.hpp"
#include "support/private_home.hpp"
#include "support/real_program.hpp"

namespace olto_app {

using testing::DriveSetup;
using testing::DriveUnderTest;

// Drives the models against one workspace that initTestCase creates, unlocks and mounts as a plain
// folder. Each test builds fresh models over that same workspace, and Qt runs the tests in the
// order declared. State carries over: syncNowCommitsTheFoldersEdits writes the note.txt that
// saveBackupWritesAnArchiveThatRestores later expects back, so the backup test fails if run alone
// or moved before it.
class SyncBackupProgramTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir root_;
  QString home_;
  QString workspace_;
  QString folder_;
  std::optional<QString> chosen_;
  QStringList copied_;

  static QString program() { return QStringLiteral(OLTO_DRIVE_BINARY); }
  static testing::ProgramRun runProgram(const QStringList& arguments, const QByteArray& input = {}) {
    return testing::runRealProgram(arguments, input);
  }

  QStringList base() const { return {QStringLiteral("--workspace"), workspace_}; }

  // Gives each test its own setup over the shared workspace and folder. The callbacks capture this
  // test object, so models built from the setup must not outlive it.
  DriveSetup options() {
    DriveSetup setup = olto_app::testing::realDriveOptions(root_, home_);
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), workspace_);
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_MOUNT_PATH"), folder_);
    setup.drive.services.chooseSaveFile = [this](const SaveRequest& request,
                                                 std::function<void(std::optional<QString>)> chosen) {
      // Answers at once, inside the call, with the suggested name placed in the chosen directory.
      // No event loop turn is needed, so a test can check the busy text right after asking for a
      // save.
      chosen(chosen_ ? std::optional(QDir(*chosen_).filePath(request.suggestedName)) : std::nullopt);
    };
    setup.session.copyText = [this](const QString& text) { copied_.append(text); };
    return setup;
  }

  // Call this only after an action has begun, because a session that is still idle satisfies it
  // immediately. It gives up after three minutes and returns false.
  static bool waitIdle(const DriveUnderTest& model) {
    return QTest::qWaitFor([&] { return model.session.idle(); }, 180000);
  }

  // The spy is connected before the refresh, and wait counts only signals that arrive while it
  // waits. True therefore means an overview came in after this call, not one left from earlier.
  static bool waitRefreshed(DriveUnderTest& model) {
    QSignalSpy applied(&model.drive, &DriveModel::overviewChanged);
    model.drive.refresh();
    return applied.wait(120000);
  }

  // The UTC date in ISO form, such as 2026-12-17, which the suggested file names are expected to
  // carry.
  static QString today() { return QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate); }

 private slots:
  void initTestCase() {
    home_ = root_.filePath(QStringLiteral("home"));
    workspace_ = root_.filePath(QStringLiteral("workspace"));
    folder_ = root_.filePath(QStringLiteral("Drive"));
    QVERIFY(QDir().mkpath(home_));
    // Set before the first program run, because child processes inherit the environment as it is
    // when they start.
    qputenv("HOME", home_.toUtf8());
    qputenv("OLTO_DRIVE_AUTH_FILE", "1");
    // The folder's edits are committed by the syncs the tests ask for, not
    // by the daemon's watcher before them.
    qputenv("OLTO_DRIVE_WATCH_DEBOUNCE_MS", "60000");
    qputenv("OLTO_DRIVE_WATCH_MAX_MS", "60000");
    QCOMPARE(runProgram(base() + QStringList{QStringLiteral("init")}).status, 0);
    // The login reads its passphrase from standard input, hence the bytes with a closing newline.
    // It comes after init, which makes the workspace, and before the mount.
    QCOMPARE(runProgram(base() + QStringList{QStringLiteral("auth"), QStringLiteral("login"),
                                             QStringLiteral("--passphrase-stdin")},
                        "local owner credential\n")
                 .status,
             0);
    // A synchronized folder: a plain directory the daemon keeps in step.
    QCOMPARE(runProgram(base() + QStringList{QStringLiteral("mount"), QStringLiteral("--destination"), folder_,
                                             QStringLiteral("--actor"), QStringLiteral("local-owner")})
                 .status,
             0);
  }

  // Unmounts before shutting down, while the daemon can still answer. The last call is for the
  // workspace that the backup test restores. Exit statuses are ignored, since that workspace does
  // not exist if its test never got so far.
  void cleanupTestCase() {
    runProgram(base() + QStringList{QStringLiteral("unmount"), QStringLiteral("--destination"), folder_});
    runProgram(base() + QStringList{QStringLiteral("shutdown")});
    runProgram({QStringLiteral("--workspace"), root_.filePath(QStringLiteral("restored")), QStringLiteral("shutdown")});
  }

  void syncNowCommitsTheFoldersEdits() {
    DriveUnderTest model(options());
    // overviewRecord() is dereferenced just below, so an overview has to have arrived first.
    QVERIFY(waitRefreshed(model));
    QVERIFY(model.drive.overviewRecord()->mount.linked);
    QVERIFY(!model.drive.overviewRecord()->mount.native);
    QFile note(QDir(folder_).filePath(QStringLiteral("note.txt")));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.write("written in the folder\n");
    // Closing flushes the buffered text to disk, so the sync finds the whole file.
    note.close();

    model.drive.sync();
    QCOMPARE(model.session.busy(), QStringLiteral("Syncing…"));
    QVERIFY(waitIdle(model));
    // Only the start is compared, because the revision number depends on what was committed
    // before.
    QVERIFY2(
        model.session.notice().startsWith(QStringLiteral("Synced locally · rev ")) && !model.session.noticeIsError(),
        qPrintable(model.session.notice()));
    // cat asks the workspace and not the folder, so finding the text there proves that the edit
    // was committed.
    const testing::ProgramRun cat = runProgram(base() + QStringList{QStringLiteral("cat"), QStringLiteral("note.txt")});
    QCOMPARE(QJsonDocument::fromJson(cat.output).object().value(QStringLiteral("content")).toString(),
             QStringLiteral("written in the folder\n"));
  }

  void theNewestHandoffIsLoadedAndItsPromptCopied() {
    QCOMPARE(runProgram(base() + QStringList{QStringLiteral("handoff"), QStringLiteral("ship the parser"),
                                             QStringLiteral("--base"), QStringLiteral("1"), QStringLiteral("--result"),
                                             QStringLiteral("1")})
                 .status,
             0);
    DriveUnderTest model(options());
    HandoffsModel handoffs(model.session, model.drive);
    QSignalSpy loaded(&handoffs, &HandoffsModel::handoffsChanged);
    // No load is asked for directly: refreshing the drive is enough to make the handoffs model
    // fetch its list.
    model.drive.refresh();
    QVERIFY(loaded.wait(120000));
    QCOMPARE(handoffs.handoffs().size(), std::size_t{1});
    QCOMPARE(handoffs.handoffs()[0].objective, std::string("ship the parser"));
    handoffs.copyHandoffPrompt();
    // value(0) gives an empty string when nothing was copied, so the check fails with a message
    // instead of reading past the end. The "rev 1" is the handoff's --result.
    QVERIFY2(copied_.value(0).startsWith(QStringLiteral("Continue this Olto Drive handoff (rev 1):\n"
                                                         "- Objective: ship the parser\n")),
             qPrintable(copied_.value(0)));
  }

  // The card lists the newest handoff only: a new one takes its row's place
  // (one row out, one in, never a reset) and the card follows it; a reload
  // that finds nothing new changes no row.
  void aNewHandoffTakesTheCardsRowInPlace() {
    // Each handoff uses the same base and result revisions, so two of them differ in their
    // objective and not in their revision.
    const auto handOff = [this](const QString& objective) {
      return runProgram(base() + QStringList{QStringLiteral("handoff"), objective, QStringLiteral("--base"),
                                             QStringLiteral("1"), QStringLiteral("--result"), QStringLiteral("1")})
                 .status == 0;
    };
    QVERIFY(handOff(QStringLiteral("write the parser")));
    DriveUnderTest model(options());
    HandoffsModel handoffs(model.session, model.drive);
    HandoffList& list = *handoffs.handoffList();
    // Checks the model's own consistency on each change it signals, and reports a breach as a
    // failure of this test.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The spies are connected before the first load and never cleared, so the counts below add up
    // over all three loads: insertions go 1, 2, 2 and removals 0, 1, 1.
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy newest(&list, &HandoffList::firstRowChanged);
    QSignalSpy loaded(&handoffs, &HandoffsModel::handoffsChanged);
    // As the card reads it.
    const auto shownObjective = [&list] { return list.property("latest").value<LatestHandoff>().objective; };

    model.drive.refresh();
    QVERIFY(loaded.wait(120000));
    // The workspace may already hold the previous test's handoff, yet the list has a single row.
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(newest.size(), 1);
    QCOMPARE(shownObjective(), QStringLiteral("write the parser"));

    QVERIFY(handOff(QStringLiteral("review the parser")));
    handoffs.loadHandoffs();
    QVERIFY(loaded.wait(120000));
    QCOMPARE(list.rowCount(), 1);
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(newest.size(), 2);
    QCOMPARE(shownObjective(), QStringLiteral("review the parser"));
    // Still 1, as both handoffs name the same result; the row was replaced although its revision
    // did not change.
    QCOMPARE(list.latest().revision, QStringLiteral("1"));

    // handoffsChanged is emitted even when the reload finds nothing new, so it can be waited for,
    // while the row counts must stand still.
    handoffs.loadHandoffs();
    QVERIFY(loaded.wait(120000));
    QCOMPARE(inserted.size(), 2);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(newest.size(), 2);
    QCOMPARE(resets.size(), 0);
  }

  void saveBackupWritesAnArchiveThatRestores() {
    chosen_ = root_.path();
    DriveUnderTest model(options());
    QVERIFY(waitRefreshed(model));
    RecoveryModel recovery(model.session, model.drive, {});
    // The backup's file name and credential are handed to the recovery model, which is where the
    // checks below read them.
    BackupActions backups(model.session, model.drive.services(), recovery);
    backups.saveBackup();
    QCOMPARE(model.session.busy(), QStringLiteral("Saving backup…"));
    QVERIFY(waitIdle(model));
    const QString name = QStringLiteral("OltoDrive-") + today() + QStringLiteral(".qlb");
    QCOMPARE(model.session.notice(),
             QStringLiteral("Backup saved to ") + name + QStringLiteral(" — save your archive credential in Settings"));
    QCOMPARE(recovery.lastBackupFilename(), name);
    QVERIFY(!recovery.lastRecoveryKey().isEmpty());

    // The archive and its credential give the folder's file back.
    QFile credential(root_.filePath(QStringLiteral("credential.txt")));
    // The credential goes into a file because restore takes it by path, through --recovery-file.
    QVERIFY(credential.open(QIODevice::WriteOnly));
    credential.write(recovery.lastRecoveryKey().toUtf8() + "\n");
    credential.close();
    const QString restored = root_.filePath(QStringLiteral("restored"));
    QCOMPARE(runProgram({QStringLiteral("restore"), root_.filePath(name), restored, QStringLiteral("--recovery-file"),
                         credential.fileName()})
                 .status,
             0);
    // Read from the restored workspace, so the text must have come out of the archive. It is the
    // note that the first test wrote and synced.
    const testing::ProgramRun cat = runProgram({QStringLiteral("--workspace"), restored, QStringLiteral("cat"), QStringLiteral("note.txt")});
    QCOMPARE(QJsonDocument::fromJson(cat.output).object().value(QStringLiteral("content")).toString(),
             QStringLiteral("written in the folder\n"));

    // A second backup under the same name is refused and says so.
    backups.saveBackup();
    QVERIFY(waitIdle(model));
    QVERIFY(model.session.noticeIsError());
    QVERIFY2(model.session.notice().contains(QStringLiteral("refusing to overwrite")),
             qPrintable(model.session.notice()));
  }

  void exportDiagnosticsWritesARedactedBundle() {
    chosen_ = root_.path();
    DriveUnderTest model(options());
    QVERIFY(waitRefreshed(model));
    RecoveryModel recovery(model.session, model.drive, {});
    BackupActions backups(model.session, model.drive.services(), recovery);
    backups.exportDoctorBundle();
    QCOMPARE(model.session.busy(), QStringLiteral("Exporting diagnostics…"));
    QVERIFY(waitIdle(model));
    const QString name = QStringLiteral("OltoDrive-Doctor-") + today() + QStringLiteral(".json");
    QCOMPARE(model.session.notice(), QStringLiteral("Redacted diagnostics saved to ") + name);
    QFile bundle(root_.filePath(name));
    QVERIFY(bundle.open(QIODevice::ReadOnly));
    // A missing member or unreadable JSON gives false here, so this also fails on a bundle that
    // does not parse.
    QCOMPARE(QJsonDocument::fromJson(bundle.readAll()).object().value(QStringLiteral("redacted")).toBool(), true);
  }

  // The hosted step fails after the folder's edit is committed: the head
  // has moved on, so the sync reads as saved.
  void aSyncWhoseHostedStepFailsStillReadsAsSaved() {
    // Port 1 on the loopback address, where no service is expected to listen, so the hosted step
    // fails without leaving this computer. Connecting only has to record the address, and still
    // exits with 0.
    const QString nowhere = QStringLiteral("http://127.0.0.1:1");
    QCOMPARE(runProgram(base() + QStringList{QStringLiteral("hosted"), QStringLiteral("connect"),
                                             QStringLiteral("drive-1"), QStringLiteral("--edge-url"), nowhere,
                                             QStringLiteral("--control-plane-url"), nowhere})
                 .status,
             0);
    // The guard disconnects even when a check below returns early, so later runs do not find the
    // dead address. Declared before the model, it runs after the model is destroyed.
    const auto disconnect = qScopeGuard(
        [this] { runProgram(base() + QStringList{QStringLiteral("hosted"), QStringLiteral("disconnect")}); });
    DriveUnderTest model(options());
    QVERIFY(waitRefreshed(model));
    // Copied as a string, because the sync brings in a newer overview and the comparison below
    // needs the old revision.
    const std::string before = model.drive.overviewRecord()->workspace->head_revision;
    QFile note(QDir(folder_).filePath(QStringLiteral("unshared.txt")));
    QVERIFY(note.open(QIODevice::WriteOnly));
    note.write("saved here only\n");
    note.close();

    model.drive.sync();
    QVERIFY(waitIdle(model));
    // The final wording can arrive after the session is idle, so the notice is polled instead of
    // compared once.
    QTRY_COMPARE_WITH_TIMEOUT(model.session.notice(),
                              QStringLiteral("Saved locally. Cloud sync will retry on next sync"), 120000);
    // The notice is marked as an error although the edit is saved, because the hosted step did
    // fail.
    QVERIFY(model.session.noticeIsError());
    QVERIFY(model.drive.overviewRecord()->workspace->head_revision != before);
    const testing::ProgramRun cat =
        runProgram(base() + QStringList{QStringLiteral("cat"), QStringLiteral("unshared.txt")});
    QCOMPARE(QJsonDocument::fromJson(cat.output).object().value(QStringLiteral("content")).toString(),
             QStringLiteral("saved here only\n"));
  }
};

}  // namespace olto_app

// Runs with a QCoreApplication and so needs no display. The moc file is included after it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(olto_app::SyncBackupProgramTest)
#include "sync_backup_program_test.moc"
