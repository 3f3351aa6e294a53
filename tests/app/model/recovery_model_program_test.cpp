// The recovery key and the archive credential against the real olto-drive
// in a private HOME: a key generated, shown masked, copied with the
// password-manager hint, saved 0600 over a 0644 file and confirmed by
// `recovery import`; a portable backup whose saved credential `restore`
// reads back; the diagnostics bundle.

#include <sys/stat.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "model/account/recovery_model.hpp"
#include "platform/secret_clipboard.hpp"
#include "platform/secret_file.hpp"
#include "support/notice_recorder.hpp"
#include "support/private_home.hpp"

namespace olto_app {

// Drives one RecoveryModel against the binary at OLTO_DRIVE_BINARY, with the workspace, session
// and clipboard shared between the slots. initTestCase builds that state once, and Qt Test then
// runs the slots in the order of their declaration, which matters because a key made in one slot
// is still there in the next. Longer work goes on in the event loop, so a slot reads the busy
// text, waits with waitIdle() and then looks at notices_ and the model. runProgram() is a second
// caller beside the model, used to prepare the workspace and to confirm what the model saved.
class RecoveryModelProgramTest : public QObject {
  Q_OBJECT

 private:
  // Holds the home, the workspaces and the saved files. Declared first so that it is destroyed,
  // and its tree removed, after the objects below that work inside it.
  QTemporaryDir root_;
  QString workspace_;
  QStringList notices_;
  // Declared before recovery_, which is built from its session and drive; members are destroyed in
  // reverse order, so the model goes first.
  std::unique_ptr<testing::DriveUnderTest> drive_;
  // The copySecret service looks this pointer up at each copy, so it has to be set before the
  // first one.
  std::unique_ptr<platform::SecretClipboard> clipboard_;
  std::unique_ptr<RecoveryModel> recovery_;

  static QString program() { return QStringLiteral(OLTO_DRIVE_BINARY); }

  struct Run {
    int exitCode = -1;
    QByteArray output;
    QByteArray error;
  };
  // Blocks until the program ends or two minutes pass. The write channel is closed after the
  // input, as a program that reads standard input to its end would otherwise keep waiting. No
  // environment is set on the process, so it inherits what initTestCase puts in place with
  // qputenv.
  static Run runProgram(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program(), arguments);
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
  }

  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100600
  // becomes 0600. A failed stat gives 0, which cannot equal the 0600 the callers expect, so a
  // missing file fails their comparison.
  static mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
  }

  // An unreadable file looks like an empty one; the callers expect some text, so either case fails
  // their checks.
  static QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // Runs the event loop while it polls, for at most three minutes. It is only meaningful once the
  // busy text is set: the model sets it before its call returns, so waiting right after that call
  // does not take the state before the work for its end.
  bool waitIdle() {
    return QTest::qWaitFor([this] { return drive_->session.busy().isEmpty(); }, 180000);
  }

 private slots:
  // The environment has to be ready before the first runProgram() and before the drive is built. A
  // failed check here makes Qt Test skip the slots.
  void initTestCase() {
    const QString home = root_.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    qputenv("HOME", home.toUtf8());
    qputenv("OLTO_DRIVE_AUTH_FILE", "1");
    qputenv("XDG_CONFIG_HOME", root_.filePath(QStringLiteral("config")).toUtf8());
    // Values from the shell that runs the tests would otherwise be inherited by the programs
    // started here.
    qunsetenv("QUENLATCH_WORKSPACE");
    qunsetenv("QUENLATCH_MOUNT_PATH");
    workspace_ = root_.filePath(QStringLiteral("workspace"));
    QCOMPARE(runProgram({QStringLiteral("--workspace"), workspace_, QStringLiteral("init")}).exitCode, 0);
    QCOMPARE(runProgram({QStringLiteral("--workspace"), workspace_, QStringLiteral("auth"), QStringLiteral("login"),
                         QStringLiteral("--passphrase-stdin")},
                        "correct horse battery staple\n")
                 .exitCode,
             0);

    testing::DriveSetup setup = olto_app::testing::realDriveOptions(root_, home);
    // The drive learns its workspace from this variable, while runProgram() passes --workspace.
    // Both must name the same directory, or the command-line checks would look at another
    // workspace than the model; the comparison of workspacePath() guards that.
    setup.drive.environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), workspace_);
    drive_ = std::make_unique<testing::DriveUnderTest>(std::move(setup));
    QCOMPARE(drive_->drive.workspacePath(), workspace_);
    testing::recordNotices(drive_->session, this, notices_);
    clipboard_ = std::make_unique<platform::SecretClipboard>();
    // The real clipboard and the real file writer go into the model, so the later checks of
    // clipboard data and file modes cover them too.
    SecretServices services;
    services.copySecret = [this](const QString& text) { clipboard_->copy(text, true); };
    services.saveSecret = platform::writeSecretFile;
    recovery_ = std::make_unique<RecoveryModel>(drive_->session, drive_->drive, std::move(services));
  }

  // Takes the model down before the drive it was built on, and runs shutdown last, while root_
  // still holds the workspace.
  void cleanupTestCase() {
    recovery_.reset();
    drive_.reset();
    runProgram({QStringLiteral("--workspace"), workspace_, QStringLiteral("shutdown")});
  }

  // Needs a workspace without a recovery key, as the first status must say so; a slot that reveals
  // a key must therefore not be placed before this one.
  void generatesShowsCopiesAndSavesAKeyTheProgramConfirms() {
    recovery_->loadRecoveryStatus();
    // The variant is invalid until an answer has been applied, so validity is what tells that the
    // status has loaded.
    QTRY_VERIFY_WITH_TIMEOUT(recovery_->recoveryStatus().isValid(), 60000);
    QCOMPARE(recovery_->recoveryStatus().toMap().value(QStringLiteral("configured")), QVariant(false));

    recovery_->revealRecoveryKey();
    QCOMPARE(drive_->session.busy(), QStringLiteral("Generating recovery key…"));
    QVERIFY(waitIdle());
    QVERIFY2(notices_.contains(
                 QStringLiteral("Zero-knowledge recovery key ready — store it safely in 1Password or offline")),
             qPrintable(notices_.join(u'|')));
    const QVariantMap revealed = recovery_->revealedRecovery().toMap();
    const QString key = revealed.value(QStringLiteral("recovery_key")).toString();
    const QString phrase = revealed.value(QStringLiteral("mnemonic_24_words")).toString();
    QVERIFY2(key.startsWith(QStringLiteral("qlrk-")), qPrintable(key));
    // split() keeps empty parts, so a doubled space would give 25 pieces: this checks the single
    // spaces as well as the word count.
    QCOMPARE(phrase.split(u' ').size(), 24);
    // A reveal replaces the status too, which said configured false a moment ago.
    QCOMPARE(recovery_->recoveryStatus(), recovery_->revealedRecovery());
    QCOMPARE(revealed.value(QStringLiteral("configured")), QVariant(true));
    // Masked: never the key, whatever its length.
    QCOMPARE(recovery_->recoveryKeyMask(), QStringLiteral("qlrk-") + QString(32, QChar(0x2022)));
    // The prefix takes five characters, so mid(5, 4) is the first four of the secret part: for
    // qlrk-abcd-efgh it is abcd.
    QVERIFY(!recovery_->recoveryKeyMask().contains(key.mid(5, 4)));

    recovery_->copySecret(key, QStringLiteral("Copied recovery key to clipboard"));
    QCOMPARE(QGuiApplication::clipboard()->text(), key);
    // KDE's clipboard history reads this format and leaves out text marked as secret.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")),
             QByteArray("secret"));
    QCOMPARE(notices_.last(), QStringLiteral("Copied recovery key to clipboard"));

    // Saved over a file anyone could read.
    const QString saved = root_.filePath(recovery_->suggestedFileName(QStringLiteral("OltoDrive-ZK-Recovery"),
                                                                       QStringLiteral("txt")));
    // No clock is given to the services, so the name carries today's date and only the century can
    // be pinned.
    QVERIFY(QFileInfo(saved).fileName().startsWith(QStringLiteral("OltoDrive-ZK-Recovery-20")));
    QFile old(saved);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old\n");
    old.close();
    // The mode of a newly created file depends on the umask. With a umask of 077 it would already
    // be 0600, and the later mode check would prove nothing.
    QVERIFY(::chmod(QFile::encodeName(saved).constData(), 0644) == 0);
    recovery_->exportTextSecretFile(recovery_->recoveryKeyFileText(), QUrl::fromLocalFile(saved));
    QCOMPARE(notices_.last(), QStringLiteral("Saved key (0600) to ") + QFileInfo(saved).fileName());
    QCOMPARE(modeOf(saved), mode_t(0600));
    // Four lines, each ended by a newline, split into five pieces with the last one empty. The
    // size check below thus catches extra lines as well as a missing final newline.
    const QStringList lines = QString::fromUtf8(contentOf(saved)).split(u'\n');
    QCOMPARE(lines.value(0), QStringLiteral("Olto Drive Zero-Knowledge Recovery Key"));
    QCOMPARE(lines.value(1), QStringLiteral("Workspace: ") + revealed.value(QStringLiteral("workspace_id")).toString());
    QCOMPARE(lines.value(2), QStringLiteral("Key: ") + key);
    QCOMPARE(lines.value(3), QStringLiteral("24-Word Phrase: ") + phrase);
    QCOMPARE(lines.size(), 5);

    // The saved key opens the envelope the program keeps, by the CLI.
    const QString savedKey = lines.value(2).mid(5);
    // The import runs with another workspace path and gets the key only through standard input,
    // cut from the third line of the saved file after the five characters of its label.
    const Run imported = runProgram({QStringLiteral("--workspace"), root_.filePath(QStringLiteral("elsewhere")),
                                     QStringLiteral("recovery"), QStringLiteral("import"), QStringLiteral("--recovery-stdin"),
                                     QStringLiteral("--envelope"), revealed.value(QStringLiteral("envelope_path")).toString()},
                                    savedKey.toUtf8() + '\n');
    QVERIFY2(imported.exitCode == 0, imported.error.constData());
    QVERIFY2(imported.output.contains("\"imported\": true"), imported.output.constData());
    QVERIFY(imported.output.contains(revealed.value(QStringLiteral("workspace_id")).toString().toUtf8()));

    QCOMPARE(runProgram({QStringLiteral("--workspace"), workspace_, QStringLiteral("recovery"), QStringLiteral("show")})
                 .output.contains(revealed.value(QStringLiteral("fingerprint")).toString().toUtf8()),
             true);
    recovery_->clearRevealedRecovery();
    QVERIFY(!recovery_->revealedRecovery().isValid());
  }

  void exportsABackupThatRestoreReadsBack() {
    const QString archive = root_.filePath(recovery_->suggestedFileName(QStringLiteral("OltoDrive"), QStringLiteral("qlb")));
    recovery_->saveBackup(QUrl::fromLocalFile(archive));
    QCOMPARE(drive_->session.busy(), QStringLiteral("Saving backup…"));
    QVERIFY(waitIdle());
    const QString name = QFileInfo(archive).fileName();
    QCOMPARE(notices_.last(), QStringLiteral("Backup saved to ") + name +
                                  QStringLiteral(" — save your archive credential in Settings"));
    QCOMPARE(recovery_->lastBackupFilename(), name);
    const QString credential = recovery_->lastRecoveryKey();
    QVERIFY(!credential.isEmpty());
    // The mask follows the length only between 16 and 36: 24 characters give 24 bullets, 8 give
    // 16. The explicit int is needed because size() is a qsizetype and the bounds are ints, which
    // clamp could not deduce together.
    QCOMPARE(recovery_->credentialMask(credential), QString(std::clamp<int>(credential.size(), 16, 36), QChar(0x2022)));

    const QString keyFile = root_.filePath(QStringLiteral("backup-key.txt"));
    recovery_->exportRecoveryKeyFile(QUrl::fromLocalFile(keyFile));
    QCOMPARE(contentOf(keyFile), credential.toUtf8() + '\n');
    QCOMPARE(modeOf(keyFile), mode_t(0600));

    // The credential file is passed exactly as the model wrote it, so success also shows that its
    // trailing newline does no harm.
    const Run restored = runProgram({QStringLiteral("restore"), archive, root_.filePath(QStringLiteral("restored")),
                                     QStringLiteral("--recovery-file"), keyFile});
    QVERIFY2(restored.exitCode == 0, restored.error.constData());
    QVERIFY2(restored.output.contains("\"status\""), restored.output.constData());

    recovery_->copyRecoveryKey();
    QCOMPARE(QGuiApplication::clipboard()->text(), credential);
    QCOMPARE(notices_.last(), QStringLiteral("Archive recovery credential copied to clipboard"));
    recovery_->clearRecoveryKey();
    QCOMPARE(recovery_->lastRecoveryKey(), QString());
    QCOMPARE(recovery_->lastBackupFilename(), QString());
    // With the credential cleared, copying and exporting do nothing at all: the notice count stays
    // the same and no file appears.
    const qsizetype shown = notices_.size();
    recovery_->copyRecoveryKey();
    recovery_->exportRecoveryKeyFile(QUrl::fromLocalFile(root_.filePath(QStringLiteral("none.txt"))));
    QCOMPARE(notices_.size(), shown);
    QVERIFY(!QFile::exists(root_.filePath(QStringLiteral("none.txt"))));

    // The program refuses to replace a file: the error is shown, the file kept.
    recovery_->saveBackup(QUrl::fromLocalFile(archive));
    QVERIFY(waitIdle());
    QVERIFY2(!notices_.last().startsWith(QStringLiteral("Backup saved")), qPrintable(notices_.last()));
    // The credential was cleared above, so an empty one shows that a refused backup does not leave
    // a credential for an archive that was not written.
    QCOMPARE(recovery_->lastRecoveryKey(), QString());
  }

  void exportsTheDiagnosticsBundle() {
    const QString bundle = root_.filePath(QStringLiteral("OltoDrive-Doctor.json"));
    recovery_->exportDoctorBundle(QUrl::fromLocalFile(bundle));
    QCOMPARE(drive_->session.busy(), QStringLiteral("Exporting diagnostics…"));
    QVERIFY(waitIdle());
    QCOMPARE(notices_.last(), QStringLiteral("Redacted diagnostics saved to OltoDrive-Doctor.json"));
    QVERIFY(contentOf(bundle).contains("\"redacted\""));
  }

  void aWorkspaceSwitchForgetsTheKeyShown() {
    recovery_->revealRecoveryKey();
    QVERIFY(waitIdle());
    QVERIFY(recovery_->revealedRecovery().isValid());
    drive_->drive.chooseWorkspace(root_.filePath(QStringLiteral("other")));
    // Checked without running the event loop: the switch itself must drop both answers before it
    // returns.
    QVERIFY(!recovery_->revealedRecovery().isValid());
    QVERIFY(!recovery_->recoveryStatus().isValid());
    // Puts the shared drive back on the workspace of the fixture, so that a slot added below
    // starts from the usual state.
    drive_->drive.chooseWorkspace(workspace_);
  }
};

}  // namespace olto_app

// The clipboard belongs to QGuiApplication, which the guiless main would not create.
QTEST_MAIN(olto_app::RecoveryModelProgramTest)
#include "recovery_model_program_test.moc"
