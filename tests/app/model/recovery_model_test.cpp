// The recovery key's answers that cannot happen for real here, from a
// scripted stand-in: a reveal whose output does not decode (the program has
// made a new key all the same), a failed reveal, a failed status load, and
// the answers of a workspace left behind.

#include "model/account/recovery_model.hpp"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "support/notice_recorder.hpp"
#include "support/scripted_drive_options.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

using testing::ScriptedProgram;

// Checks how RecoveryModel treats odd, failed and late answers by choosing what the program
// prints. init() gives each slot a new program, drive, model and notice list; the slot then lays
// down answers and calls the model. An answer named recovery.out serves any recovery call, a
// number such as recovery.2.err picks the second one, and a sleep entry delays the reply. The
// slots wait for the busy text to clear or for a call to be counted, since replies arrive through
// the event loop.
class RecoveryModelTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir directory_;
  std::unique_ptr<ScriptedProgram> program_;
  std::unique_ptr<testing::DriveUnderTest> drive_;
  std::unique_ptr<RecoveryModel> recovery_;
  QStringList notices_;

 private slots:
  void init() {
    program_ = std::make_unique<ScriptedProgram>();
    // A default overview for the slots that do not care about it;
    // theKeyIsTheOverviewsUntilTheStatusSaysOtherwise replaces it.
    program_->answer(QStringLiteral("overview.out"), testing::overviewJson(true, false, false, "false"));
    drive_ = std::make_unique<testing::DriveUnderTest>(scriptedDriveOptions(*program_, directory_));
    // The services are left empty, so a slot that copies or saves a secret has to build a model
    // with its own.
    recovery_ = std::make_unique<RecoveryModel>(drive_->session, drive_->drive, SecretServices{});
    // Emptied before recording starts, so that comparing the whole list sees only the notices of
    // the current slot.
    notices_.clear();
    testing::recordNotices(drive_->session, this, notices_);
  }

  // The reply is valid JSON with wrong types: configured is a string and kdf a number. The model
  // must still pick the key and phrase out of it, because losing them would leave the user without
  // the only working key. The three-word phrase is shown as it came, without a check of its
  // length.
  void anUndecodableRevealStillShowsTheNewKeyAndSaysSo() {
    program_->answer(QStringLiteral("recovery.out"),
                     R"({"configured": "yes", "workspace_id": "ws-7", "recovery_key": "qlrk-abcd-efgh",
                         "mnemonic_24_words": "alarm angle water", "kdf": 3})");
    recovery_->revealRecoveryKey();
    QTRY_COMPARE(drive_->session.busy(), QString());
    const QVariantMap revealed = recovery_->revealedRecovery().toMap();
    QCOMPARE(revealed.value(QStringLiteral("recovery_key")).toString(), QStringLiteral("qlrk-abcd-efgh"));
    QCOMPARE(revealed.value(QStringLiteral("mnemonic_24_words")).toString(), QStringLiteral("alarm angle water"));
    QCOMPARE(recovery_->revealedKey(), QStringLiteral("qlrk-abcd-efgh"));
    QCOMPARE(recovery_->revealedPhrase(), QStringLiteral("alarm angle water"));
    QCOMPARE(recovery_->recoveryKeyFileText(),
             QStringLiteral("Olto Drive Zero-Knowledge Recovery Key\nWorkspace: ws-7\nKey: qlrk-abcd-efgh\n"
                            "24-Word Phrase: alarm angle water\n"));
    // The trouble is reported through revealFailure(), which stays until it is dismissed, and not
    // as a notice; the notice list must remain empty.
    QVERIFY(recovery_->revealFailure().contains(QStringLiteral("A new recovery key was made")));
    QVERIFY(recovery_->revealFailure().contains(QStringLiteral("earlier recovery key no longer works")));
    QCOMPARE(notices_, QStringList{});
    recovery_->dismissRevealFailure();
    QCOMPARE(recovery_->revealFailure(), QString());
  }

  // Here the reply is not JSON at all, so no key can be rescued. The revealed value stays invalid,
  // and the message has to tell the user to generate another key.
  void anUndecodableRevealWithoutAKeyStillSaysAKeyWasMade() {
    program_->answer(QStringLiteral("recovery.out"), "garbage\n");
    recovery_->revealRecoveryKey();
    QTRY_COMPARE(drive_->session.busy(), QString());
    QVERIFY(!recovery_->revealedRecovery().isValid());
    QCOMPARE(recovery_->revealedKey(), QString());
    QCOMPARE(recovery_->revealedPhrase(), QString());
    QVERIFY(recovery_->revealFailure().contains(QStringLiteral("A new recovery key was made")));
    QVERIFY(recovery_->revealFailure().contains(QStringLiteral("Generate another key")));
  }

  // Unlike an undecodable reply, a failed run gives no sign that a key was made, so
  // revealFailure() stays empty and the first key remains on show.
  void aFailedRevealIsAnErrorNoticeAndKeepsTheEarlierAnswer() {
    program_->answer(QStringLiteral("recovery.1.out"), R"({"configured": true, "recovery_key": "qlrk-first"})");
    program_->answer(QStringLiteral("recovery.2.err"), "error: workspace keys unavailable\n");
    recovery_->revealRecoveryKey();
    QTRY_COMPARE(drive_->session.busy(), QString());
    recovery_->revealRecoveryKey();
    // Proves that the second reveal really started; without it, the wait below could pass at once
    // on a call that was refused.
    QCOMPARE(drive_->session.busy(), QStringLiteral("Generating recovery key…"));
    QTRY_COMPARE(drive_->session.busy(), QString());
    // The program's line loses its error prefix and its newline, and gains a capital letter.
    QCOMPARE(notices_.last(), QStringLiteral("Workspace keys unavailable"));
    QCOMPARE(recovery_->revealedRecovery().toMap().value(QStringLiteral("recovery_key")).toString(),
             QStringLiteral("qlrk-first"));
    QCOMPARE(recovery_->revealFailure(), QString());
    QCOMPARE(program_->calls().filter(QStringLiteral("recovery show --reveal")).size(), 2);
  }

  void revealIsRefusedWhileBusy() {
    drive_->session.setBusy(QStringLiteral("Syncing…"));
    recovery_->revealRecoveryKey();
    // A call that must not happen cannot be waited for, so a wrongly started program gets 200 ms
    // to show up in the count.
    QTest::qWait(200);
    QCOMPARE(program_->callsOf(QStringLiteral("recovery")), 0);
  }

  void statusLoadsAreSilentAndBelongToTheirWorkspace() {
    program_->answer(QStringLiteral("recovery.1.out"), R"({"configured": false, "workspace_id": "ws", "note": "n"})");
    program_->answer(QStringLiteral("recovery.2.out"), "not json");
    recovery_->loadRecoveryStatus();
    QTRY_VERIFY(recovery_->recoveryStatus().isValid());
    // The plain status call must not carry --reveal, as that would make a new key.
    QCOMPARE(program_->calls().last(),
             QStringLiteral("--workspace ") + drive_->drive.workspacePath() + QStringLiteral(" recovery show"));
    recovery_->loadRecoveryStatus();
    // The count only tells that the second call has begun; the pause after it gives the
    // undecodable reply time to arrive. The first status must survive it, with no notice.
    QTRY_COMPARE(program_->callsOf(QStringLiteral("recovery")), 2);
    QTest::qWait(200);
    QCOMPARE(recovery_->recoveryStatus().toMap().value(QStringLiteral("configured")), QVariant(false));
    QCOMPARE(notices_, QStringList{});

    program_->answer(QStringLiteral("recovery.3.sleep"), "1");
    program_->answer(QStringLiteral("recovery.3.out"), R"({"configured": true})");
    recovery_->loadRecoveryStatus();
    // The switch has to come while the third call is running. Its reply is due after one second,
    // so the 1500 ms wait below covers its arrival, and the status must still be invalid then.
    QTRY_COMPARE(program_->callsOf(QStringLiteral("recovery")), 3);
    drive_->drive.chooseWorkspace(QStringLiteral("/home/ann/other"));
    QVERIFY(!recovery_->recoveryStatus().isValid());
    QTest::qWait(1500);
    QVERIFY(!recovery_->recoveryStatus().isValid());
  }

  void aStatusReadBeforeANewKeyNeverHidesIt() {
    program_->answer(QStringLiteral("recovery-show.1.sleep"), "1");
    program_->answer(QStringLiteral("recovery-show.1.out"), R"({"configured": false, "workspace_id": "ws"})");
    program_->answer(QStringLiteral("recovery-show.2.out"),
                     R"({"configured": true, "workspace_id": "ws", "recovery_key": "qlrk-new", "fingerprint": "fp"})");
    recovery_->loadRecoveryStatus();
    // Both kinds of call are numbered together under recovery-show. Waiting for the first to be
    // counted makes sure the slow status is number 1 and the reveal number 2.
    QTRY_COMPARE(program_->callsOf(QStringLiteral("recovery")), 1);
    recovery_->revealRecoveryKey();
    QTRY_COMPARE(recovery_->revealedKey(), QStringLiteral("qlrk-new"));
    // The old reply, which says configured false, comes in during this wait and must be dropped in
    // favour of the newer reveal.
    QTest::qWait(1500);
    QVERIFY(recovery_->keyPresentation().configured);
    QCOMPARE(recovery_->recoveryStatus().toMap().value(QStringLiteral("configured")), QVariant(true));
  }

  void theKeyIsTheOverviewsUntilTheStatusSaysOtherwise() {
    program_->answer(QStringLiteral("overview.out"),
                     testing::overviewJson(true, false, false, "false", QStringLiteral("/w"),
                                           R"(, "recovery": {"configured": true, "key_id": "kid"})"));
    // The spy must exist before refresh(), or a signal sent early would be missed.
    QSignalSpy applied(&drive_->drive, &DriveModel::overviewChanged);
    drive_->drive.refresh();
    QVERIFY(applied.wait());
    QVERIFY(recovery_->keyPresentation().configured);
    QCOMPARE(recovery_->keyPresentation().keyLine, QStringLiteral("Key ID: kid"));

    // The status contradicts the overview on purpose: once loaded it wins, and the key line is
    // built from its fingerprint and kdf instead of the overview's key_id.
    program_->answer(QStringLiteral("recovery.out"), R"({"configured": false, "fingerprint": "fp", "kdf": "argon2id"})");
    recovery_->loadRecoveryStatus();
    QTRY_VERIFY(recovery_->recoveryStatus().isValid());
    QVERIFY(!recovery_->keyPresentation().configured);
    QCOMPARE(recovery_->keyPresentation().keyLine, QStringLiteral("Key ID: fp · argon2id"));
  }

  void suggestedNamesAndMasks() {
    SecretServices services;
    // One minute before midnight UTC: a conversion to a zone ahead of UTC would turn the date in
    // the name into the 16th.
    services.now = [] { return QDateTime(QDate(2026, 12, 15), QTime(23, 59), Qt::UTC); };
    RecoveryModel model(drive_->session, drive_->drive, std::move(services));
    QCOMPARE(model.suggestedFileName(QStringLiteral("OltoDrive-BackupKey"), QStringLiteral("txt")),
             QStringLiteral("OltoDrive-BackupKey-2026-12-15.txt"));
    // Short credentials are masked as 16 bullets and long ones as 36, so neither 8 nor 50 can be
    // read from the mask.
    QCOMPARE(model.credentialMask(QString(8, u'a')), QString(16, QChar(0x2022)));
    QCOMPARE(model.credentialMask(QString(50, u'a')), QString(36, QChar(0x2022)));
  }
};

}  // namespace olto_app

// Nothing here touches the clipboard, so a QCoreApplication is enough; its event loop still
// carries the replies.
QTEST_GUILESS_MAIN(olto_app::RecoveryModelTest)
#include "recovery_model_test.moc"
