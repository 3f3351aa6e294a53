// The menu's portable backup and diagnostics export against a scripted
// stand-in for olto-drive: the save panel's request, its cancellation, the
// argument vectors, the notices, the archive credential kept by the recovery
// model, and a receipt that cannot be read.

#include "model/account/backup_actions.hpp"

#include <QTemporaryDir>
#include <QtTest>

#include "model/account/recovery_model.hpp"
#include "support/scripted_drive_options.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

using testing::DriveSetup;
using testing::DriveUnderTest;
using testing::overviewJson;
using testing::ScriptedProgram;

namespace {

// Two tests derive variants from this text by replacing exact pieces of it. If its spacing or
// quoting changes, those replacements match nothing and the tests get the unaltered receipt.
const QByteArray kReceipt = R"({"type": "backup", "data": {"workspace_id": "ws-1", "head_revision": "12",
  "head_hash": "h", "tree_hash": "t", "catalog_watermark": "3", "created_at": "2026-12-17T01:00:00Z",
  "recovery_credential": "qlbk-SECRET"}})";

}  // namespace

class BackupActionsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir directory_;
  std::unique_ptr<ScriptedProgram> program_;
  QList<SaveRequest> requests_;
  // What the save panel answers; no value means cancelled. It is read when the panel is asked, so
  // a test can change it between two backups.
  std::optional<QString> chosen_;
  QStringList copied_;

  // Dereferences program_, so it may be called only after init() has made one. The workspace
  // variable set here is what appears as "--workspace /w" in the expected calls.
  DriveSetup options() {
    DriveSetup setup = scriptedDriveOptions(*program_, directory_);
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), QStringLiteral("/w"));
    setup.drive.services.chooseSaveFile = [this](const SaveRequest& request,
                                                 std::function<void(std::optional<QString>)> chosen) {
      requests_.append(request);
      // Answers within the call, so when saveBackup() returns, the command has already started and
      // the busy text can be checked directly.
      chosen(chosen_);
    };
    return setup;
  }

  SecretServices secrets() {
    SecretServices services;
    services.copySecret = [this](const QString& text) { copied_.append(text); };
    // A fixed clock on 2026-12-17, the day that the expected file names carry.
    services.now = [] { return QDateTime(QDate(2026, 12, 17), QTime(23, 59), Qt::UTC); };
    return services;
  }

  static bool idle(const DriveUnderTest& model) { return model.session.idle(); }

 private slots:
  void init() {
    program_ = std::make_unique<ScriptedProgram>();
    program_->answer(QStringLiteral("overview.out"), overviewJson(true, false, true, "false"));
    requests_.clear();
    copied_.clear();
    chosen_ = directory_.filePath(QStringLiteral("OltoDrive-2026-12-17.qlb"));
  }

  void aBackupKeepsItsCredentialAndNamesItsFile() {
    program_->answer(QStringLiteral("backup.out"), kReceipt);
    DriveUnderTest model(options());
    RecoveryModel recovery(model.session, model.drive, secrets());
    BackupActions backups(model.session, model.drive.services(), recovery);
    backups.saveBackup();
    QCOMPARE(requests_.size(), 1);
    QCOMPARE(requests_[0].suggestedName, QStringLiteral("OltoDrive-2026-12-17.qlb"));
    QCOMPARE(requests_[0].acceptLabel, QStringLiteral("Save Backup"));
    // Checked before the event loop turns, while the command cannot yet have been seen to finish.
    QCOMPARE(model.session.busy(), QStringLiteral("Saving backup…"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QCOMPARE(model.session.notice(),
             QStringLiteral("Backup saved to OltoDrive-2026-12-17.qlb — save your archive credential in Settings"));
    QVERIFY(!model.session.noticeIsError());
    QCOMPARE(recovery.lastRecoveryKey(), QStringLiteral("qlbk-SECRET"));
    QCOMPARE(recovery.lastBackupFilename(), QStringLiteral("OltoDrive-2026-12-17.qlb"));
    // The command gets the full path of the chosen file, while the notice and the recovery model
    // show its name alone.
    QVERIFY(program_->calls().contains(QStringLiteral("--workspace /w backup ") + *chosen_));
    recovery.copyRecoveryKey();
    QCOMPARE(copied_, QStringList{QStringLiteral("qlbk-SECRET")});
    // Clearing drops the credential and the file name together, since the name says which archive
    // the credential opens.
    recovery.clearRecoveryKey();
    QVERIFY(recovery.lastRecoveryKey().isEmpty());
    QVERIFY(recovery.lastBackupFilename().isEmpty());
  }

  void aReceiptWithoutCredentialKeepsTheEarlierOne() {
    // The numbered answers serve the first and the second backup call, so one test can see two
    // different receipts.
    program_->answer(QStringLiteral("backup.1.out"), kReceipt);
    // The receipt is still readable, but its credential is an empty string, which counts as none.
    program_->answer(QStringLiteral("backup.2.out"), QByteArray(kReceipt).replace("\"qlbk-SECRET\"", "\"\""));
    DriveUnderTest model(options());
    RecoveryModel recovery(model.session, model.drive, secrets());
    BackupActions backups(model.session, model.drive.services(), recovery);
    backups.saveBackup();
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    chosen_ = directory_.filePath(QStringLiteral("second.qlb"));
    backups.saveBackup();
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QCOMPARE(model.session.notice(), QStringLiteral("Backup saved to second.qlb"));
    // The kept credential belongs to the first archive, so the kept file name must stay the first
    // one too, although the second backup succeeded.
    QCOMPARE(recovery.lastRecoveryKey(), QStringLiteral("qlbk-SECRET"));
    QCOMPARE(recovery.lastBackupFilename(), QStringLiteral("OltoDrive-2026-12-17.qlb"));
  }

  // A receipt the app cannot read may still carry the archive's one-time
  // credential: it is an error that keeps the output, never a success.
  void anUnreadableReceiptIsAnErrorThatKeepsTheOutput() {
    // The revision becomes the number 12 instead of the string "12". That change of type alone
    // makes the receipt unreadable.
    const QByteArray unreadable = QByteArray(kReceipt).replace("\"head_revision\": \"12\"", "\"head_revision\": 12");
    program_->answer(QStringLiteral("backup.out"), unreadable);
    DriveUnderTest model(options());
    RecoveryModel recovery(model.session, model.drive, secrets());
    BackupActions backups(model.session, model.drive.services(), recovery);
    backups.saveBackup();
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QVERIFY(model.session.noticeIsError());
    QVERIFY2(model.session.notice().startsWith(
                 QStringLiteral("Backup written to OltoDrive-2026-12-17.qlb, but its receipt")),
             qPrintable(model.session.notice()));
    // The output is kept whole and unchanged, so the credential inside it can still be copied out.
    QCOMPARE(recovery.unreadableReceipt(), QString::fromUtf8(unreadable));
    recovery.copyUnreadableReceipt();
    QCOMPARE(copied_.size(), 1);
    QVERIFY(copied_[0].contains(QStringLiteral("qlbk-SECRET")));
    recovery.clearRecoveryKey();
    QVERIFY(recovery.unreadableReceipt().isEmpty());
  }

  void aFailedBackupShowsTheProgramsReason() {
    program_->answer(QStringLiteral("backup.err"),
                     "invalid request: backup destination already exists; refusing to overwrite\n");
    DriveUnderTest model(options());
    RecoveryModel recovery(model.session, model.drive, secrets());
    BackupActions backups(model.session, model.drive.services(), recovery);
    backups.saveBackup();
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QVERIFY(model.session.noticeIsError());
    // The notice drops the "invalid request: " prefix and the line end, and begins the reason with
    // a capital letter.
    QCOMPARE(model.session.notice(), QStringLiteral("Backup destination already exists; refusing to overwrite"));
    QVERIFY(recovery.lastRecoveryKey().isEmpty());
  }

  void aCancelledPanelOrABusyModelDoesNothing() {
    // Cancels both panels that this test opens.
    chosen_ = std::nullopt;
    DriveUnderTest model(options());
    RecoveryModel recovery(model.session, model.drive, secrets());
    BackupActions backups(model.session, model.drive.services(), recovery);
    backups.saveBackup();
    backups.exportDoctorBundle();
    // Both actions asked for a file, and with none chosen the session stayed idle and gave no
    // notice.
    QCOMPARE(requests_.size(), 2);
    QVERIFY(idle(model));
    QVERIFY(model.session.notice().isEmpty());
    // The delay holds the session busy while both actions are tried again.
    program_->answer(QStringLiteral("unmount.sleep"), "1");
    QVERIFY(model.session.perform(QStringLiteral("Unmounting…"), {QStringLiteral("unmount")}, std::nullopt));
    backups.saveBackup();
    backups.exportDoctorBundle();
    // A busy session is noticed before the panel opens, so no third request is made.
    QCOMPARE(requests_.size(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QCOMPARE(program_->callsOf(QStringLiteral("backup")) + program_->callsOf(QStringLiteral("doctor")), 0);
  }

  void exportsDiagnosticsToTheChosenFile() {
    chosen_ = directory_.filePath(QStringLiteral("OltoDrive-Doctor-2026-12-17.json"));
    // The answer names its bundle "x", yet the notice below names the chosen file: the name shown
    // comes from the panel, not from the program.
    program_->answer(QStringLiteral("doctor.out"), R"({"bundle_path": "x", "ok": true, "redacted": true, "report": {}})");
    DriveUnderTest model(options());
    RecoveryModel recovery(model.session, model.drive, secrets());
    BackupActions backups(model.session, model.drive.services(), recovery);
    backups.exportDoctorBundle();
    QCOMPARE(requests_[0].suggestedName, QStringLiteral("OltoDrive-Doctor-2026-12-17.json"));
    QCOMPARE(requests_[0].acceptLabel, QStringLiteral("Export Diagnostics"));
    QCOMPARE(model.session.busy(), QStringLiteral("Exporting diagnostics…"));
    QTRY_VERIFY_WITH_TIMEOUT(idle(model), 10000);
    QCOMPARE(model.session.notice(), QStringLiteral("Redacted diagnostics saved to OltoDrive-Doctor-2026-12-17.json"));
    QVERIFY(program_->calls().contains(QStringLiteral("--workspace /w doctor --bundle ") + *chosen_));
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::BackupActionsTest)
#include "backup_actions_test.moc"
