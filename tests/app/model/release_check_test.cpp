// The release check against a scripted stand-in for `olto-drive release`
// (no release feed can run here): the once-a-day limit, a clock set back,
// one check at a time, the skipped version, the result lines and notices,
// and the download address.

#include "model/release_check.hpp"

#include <QTemporaryDir>
#include <QtTest>

#include "support/drive_under_test.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

using namespace std::chrono_literals;
using testing::ScriptedProgram;

namespace {

// Runs ReleaseCheck on a clock the slots set by hand, with scripted replies and an opener that
// only records addresses. Time starts at this moment, and a slot moves it by assigning now_. The
// time of the last check is kept in the drive's settings, where slots plant and read it. An
// unforced check obeys that stamp and stays silent, while a forced one ignores it and reports
// through the session's notice. Replies come through the event loop, so slots wait for
// checkingUpdate() to turn false before they look at the record and the message.
const QDateTime kNow = QDateTime(QDate(2026, 12, 17), QTime(3, 0), Qt::UTC);

// Builds a complete reply; the defaults describe an update from 0.2.0 to 0.3.0. The values are
// inserted without JSON escaping, so callers must not pass quotes or backslashes. The
// four-argument arg() fills the places in one pass, so a percent sign in an address is not taken
// for another place.
QByteArray releaseJson(bool available, const char* current = "0.2.0", const char* latest = "0.3.0",
                       const char* url = "https://releases.example/olto-drive-0.3.0.tar.gz") {
  return QStringLiteral(R"({"current": "%1", "latest": "%2", "update_available": %3, "notes": "Faster.", "url": "%4"})")
      .arg(QString::fromLatin1(current), QString::fromLatin1(latest),
           available ? QStringLiteral("true") : QStringLiteral("false"), QString::fromLatin1(url))
      .toUtf8();
}

}  // namespace

class ReleaseCheckTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir directory_;
  std::unique_ptr<ScriptedProgram> program_;
  std::unique_ptr<testing::DriveUnderTest> drive_;
  QList<QUrl> opened_;
  QDateTime now_;

  // The clock is read through now_ on each call, so a slot can move time after the check is built.
  // The opener never calls the callback it is given. Checks made in one slot share the drive, and
  // with it the stamp and the skipped version.
  std::unique_ptr<ReleaseCheck> makeCheck() {
    ReleaseCheckOptions options;
    options.now = [this] { return now_; };
    options.openUrl = [this](const QUrl& url, const std::function<void()>&) { opened_.append(url); };
    return std::make_unique<ReleaseCheck>(drive_->session, drive_->drive, std::move(options));
  }

  void setLastCheck(const QDateTime& when) {
    drive_->drive.settings().setValue(QStringLiteral("lastUpdateCheck"), when);
  }
  // Gives an invalid date when the stamp is absent or is no date.
  QDateTime lastCheck() const { return drive_->drive.settings().value(QStringLiteral("lastUpdateCheck")).toDateTime(); }

 private slots:
  void init() {
    program_ = std::make_unique<ScriptedProgram>();
    program_->answer(QStringLiteral("release.out"), releaseJson(true));
    // Removed before the drive is built on it, or the stamp and skipped version of the previous
    // slot would decide the outcome of the next.
    QFile::remove(directory_.filePath(QStringLiteral("settings.ini")));
    testing::DriveSetup setup;
    const QString path = program_->path();
    // The path is captured by value, so the lambda does not depend on program_.
    setup.session.locateProgram = [path] { return path; };
    setup.drive.settingsFile = directory_.filePath(QStringLiteral("settings.ini"));
    // A default-built environment holds no variables, so the shell that runs the tests cannot
    // influence the drive through it.
    setup.drive.environment = QProcessEnvironment();
    // Short, so that theDrivesIdleTicksCheckOnlyWhileIdle sees several ticks within its 400 ms
    // wait.
    setup.drive.refreshInterval = 100ms;
    drive_ = std::make_unique<testing::DriveUnderTest>(std::move(setup));
    opened_.clear();
    now_ = kNow;
  }

  // A day is 86400 seconds and has to be exceeded: at 86399 and 86400 no check is due, at 86401
  // one is. Without a stamp the check is due at once. A stamp ahead of the clock, here by an hour,
  // is not due.
  void dueOnceADayAndWhenTheStampLiesAhead() {
    QVERIFY(ReleaseCheck::due(std::nullopt, kNow));
    QVERIFY(!ReleaseCheck::due(kNow.addSecs(-86399), kNow));
    QVERIFY(!ReleaseCheck::due(kNow.addSecs(-86400), kNow));
    QVERIFY(ReleaseCheck::due(kNow.addSecs(-86401), kNow));
    QVERIFY(!ReleaseCheck::due(kNow, kNow));
    QVERIFY(!ReleaseCheck::due(kNow.addSecs(3600), kNow));
  }

  void anUnforcedCheckWaitsADay() {
    auto check = makeCheck();
    setLastCheck(kNow.addSecs(-86399));
    check->checkForUpdate(false);
    QVERIFY(!check->checkingUpdate());
    QTest::qWait(300);
    QCOMPARE(program_->callsOf(QStringLiteral("release")), 0);
    // A refused check must leave the stamp alone; moving it would postpone the next check each
    // time one is asked for too early.
    QCOMPARE(lastCheck(), kNow.addSecs(-86399));

    setLastCheck(kNow.addSecs(-86401));
    check->checkForUpdate(false);
    QVERIFY(check->checkingUpdate());
    QCOMPARE(check->updateStatus().line, QStringLiteral("Checking releases.quenlatch.com…"));
    // Already written while the check is still running: the day counts from the start of a check,
    // not from its reply.
    QCOMPARE(lastCheck(), kNow);
    QTRY_VERIFY(!check->checkingUpdate());
    // The whole command is the single word release; unlike the recovery calls it names no
    // workspace.
    QCOMPARE(program_->calls(), QStringList{QStringLiteral("release")});
    QCOMPARE(check->updateRecord()->latest, std::string("0.3.0"));
    QCOMPARE(check->updateCheckMessage(), QStringLiteral("Olto Drive 0.3.0 is available"));
    // The card's line follows the check as it ends.
    QCOMPARE(check->updateStatus().line, QStringLiteral("Version 0.3.0 is available on releases.quenlatch.com."));
    QVERIFY(check->updateStatus().offered);
    // An unforced check shows no notice.
    QCOMPARE(drive_->session.notice(), QString());
  }

  // A clock set back neither runs the check again nor silences it for
  // ever: the day counts from the moment the stamp was found ahead.
  void aStampInTheFutureCountsFromNow() {
    auto check = makeCheck();
    setLastCheck(kNow.addYears(5));
    check->checkForUpdate(false);
    QVERIFY(!check->checkingUpdate());
    QCOMPARE(lastCheck(), kNow);
    // The refused call has moved the stamp from five years ahead to kNow, so the usual limit
    // applies from there: 86400 seconds later is still too early, 86401 is not.
    now_ = kNow.addSecs(86400);
    check->checkForUpdate(false);
    QVERIFY(!check->checkingUpdate());
    now_ = kNow.addSecs(86401);
    check->checkForUpdate(false);
    QTRY_COMPARE(program_->callsOf(QStringLiteral("release")), 1);
    QTRY_VERIFY(!check->checkingUpdate());
    QCOMPARE(lastCheck(), now_);
  }

  void aStampThatIsNoDateCountsAsNever() {
    auto check = makeCheck();
    // The text does not convert to a date, and the invalid value is treated like a missing stamp,
    // so the check runs at once.
    drive_->drive.settings().setValue(QStringLiteral("lastUpdateCheck"), QStringLiteral("yesterday"));
    check->checkForUpdate(false);
    QTRY_COMPARE(program_->callsOf(QStringLiteral("release")), 1);
  }

  void oneCheckAtATime() {
    // The delay keeps the first check running while the other two calls are made; they must be
    // dropped, not queued, so one call is counted in the end.
    program_->answer(QStringLiteral("release.sleep"), "1");
    auto check = makeCheck();
    check->checkForUpdate(true);
    check->checkForUpdate(true);
    check->checkForUpdate(false);
    QTRY_VERIFY_WITH_TIMEOUT(!check->checkingUpdate(), 10000);
    QCOMPARE(program_->callsOf(QStringLiteral("release")), 1);
    QCOMPARE(drive_->session.notice(), QStringLiteral("Olto Drive 0.3.0 is available"));
    QVERIFY(!drive_->session.noticeIsError());
  }

  void aSkippedVersionIsOfferedOnlyWhenForcedOrNewer() {
    auto check = makeCheck();
    check->checkForUpdate(true);
    QTRY_VERIFY(check->updateRecord().has_value());
    // Stores the offered version as skipped and withdraws the offer in one step.
    check->dismissUpdate();
    QVERIFY(!check->updateRecord());
    QCOMPARE(drive_->drive.settings().value(QStringLiteral("skippedUpdateVersion")).toString(),
             QStringLiteral("0.3.0"));

    // One second past the day, so the unforced check does run. The message still names 0.3.0, but
    // no record is set, since that version was skipped.
    now_ = kNow.addSecs(86401);
    check->checkForUpdate(false);
    QTRY_VERIFY(!check->checkingUpdate());
    QCOMPARE(program_->callsOf(QStringLiteral("release")), 2);
    QVERIFY(!check->updateRecord());
    QCOMPARE(check->updateCheckMessage(), QStringLiteral("Olto Drive 0.3.0 is available"));

    // Runs at the same clock time as the check before it: forcing passes over both the daily limit
    // and the skipped version.
    check->checkForUpdate(true);
    QTRY_VERIFY(check->updateRecord().has_value());

    check->dismissUpdate();
    program_->answer(QStringLiteral("release.out"), releaseJson(true, "0.2.0", "0.4.0"));
    // That is 172802 seconds after kNow and 86401 after the previous checks, so the limit is
    // passed again. Only 0.3.0 is skipped, and 0.4.0 is therefore offered.
    now_ = kNow.addSecs(2 * 86401);
    check->checkForUpdate(false);
    QTRY_VERIFY(check->updateRecord().has_value());
    QCOMPARE(check->updateRecord()->latest, std::string("0.4.0"));

    // Skipping with nothing offered forgets the skipped version.
    check->dismissUpdate();
    // The call above skipped 0.4.0 and withdrew it, so this one finds no offer.
    check->dismissUpdate();
    QVERIFY(!drive_->drive.settings().contains(QStringLiteral("skippedUpdateVersion")));
  }

  void upToDateLines() {
    auto check = makeCheck();
    program_->answer(QStringLiteral("release.out"), releaseJson(false));
    check->checkForUpdate(true);
    QTRY_VERIFY(!check->checkingUpdate());
    QCOMPARE(check->updateCheckMessage(), QStringLiteral("You're up to date (v0.2.0)"));
    QCOMPARE(drive_->session.notice(), QStringLiteral("You're up to date (v0.2.0)"));
    // With an empty current version there is no number to print, and the line says latest in its
    // place.
    program_->answer(QStringLiteral("release.out"), releaseJson(false, ""));
    check->checkForUpdate(true);
    QTRY_VERIFY(!check->checkingUpdate());
    QCOMPARE(check->updateCheckMessage(), QStringLiteral("You're up to date (latest)"));
  }

  void failuresSpeakOnlyWhenForced() {
    auto check = makeCheck();
    check->checkForUpdate(true);
    QTRY_VERIFY(check->updateRecord().has_value());
    // Clears the notice of the forced check, so that an empty notice further down proves the
    // unforced failure was silent.
    drive_->session.dismissNotice();

    // A reply lacking "notes" does not decode.
    program_->answer(QStringLiteral("release.out"),
                     "{\"current\": \"0.2.0\", \"latest\": \"0.3.0\", \"update_available\": true, \"url\": \"https://x\"}");
    now_ = kNow.addSecs(86401);
    check->checkForUpdate(false);
    QTRY_VERIFY(!check->checkingUpdate());
    QCOMPARE(program_->callsOf(QStringLiteral("release")), 2);
    // A failed unforced check changes nothing visible: the earlier message and the offer both
    // stay.
    QCOMPARE(check->updateCheckMessage(), QStringLiteral("Olto Drive 0.3.0 is available"));
    QVERIFY(check->updateRecord().has_value());
    QCOMPARE(drive_->session.notice(), QString());

    // The error takes effect although release.out is still set. A forced failure replaces the
    // message and shows an error notice, worded differently, but the offer found earlier is kept.
    program_->answer(QStringLiteral("release.err"), "error: release feed unreachable");
    check->checkForUpdate(true);
    QTRY_VERIFY(!check->checkingUpdate());
    QCOMPARE(check->updateCheckMessage(), QStringLiteral("Couldn't check releases.quenlatch.com right now"));
    QCOMPARE(drive_->session.notice(), QStringLiteral("Couldn't check for updates right now"));
    QVERIFY(drive_->session.noticeIsError());
    QVERIFY(check->updateRecord().has_value());
  }

  void opensOnlyAnHttpsAddress() {
    const struct {
      const char* url;
      bool opened;
    } cases[] = {
        {"https://releases.example/olto-drive-0.3.0.tar.gz", true},
        {"http://releases.example/olto-drive-0.3.0.tar.gz", false},
        {"HTTPS://releases.example/x", false},
        {"file:///usr/bin/sh", false},
        {"javascript:alert(1)", false},
        {"", false},
        {"https://", false},
    };
    for (const auto& entry : cases) {
      program_->answer(QStringLiteral("release.out"), releaseJson(true, "0.2.0", "0.3.0", entry.url));
      // A new check for each row, so no record from the row before can be opened by mistake.
      auto check = makeCheck();
      check->checkForUpdate(true);
      QTRY_VERIFY(!check->checkingUpdate());
      opened_.clear();
      check->openUpdate();
      QCOMPARE(opened_.size(), entry.opened ? 1 : 0);
    }
    // This check has never run, so it has no record and openUpdate() has nothing to open.
    auto idle = makeCheck();
    opened_.clear();
    idle->openUpdate();
    QVERIFY(opened_.isEmpty());
  }

  void theDrivesIdleTicksCheckOnlyWhileIdle() {
    auto check = makeCheck();
    // Two days old, so the check at start-up is due.
    setLastCheck(kNow.addDays(-2));
    drive_->session.setBusy(QStringLiteral("Syncing…"));
    // The drive's refresh timer is the only one the check rides on.
    drive_->drive.start();
    // Started from the event loop, with the check as context, so the call is dropped should the
    // check be gone. The start-up check runs even though the session is busy.
    QTimer::singleShot(0, check.get(), [&check] { check->start(); });
    QTRY_COMPARE(program_->callsOf(QStringLiteral("release")), 1);
    // The start-up check has run; the ticks wait while busy and the day runs.
    now_ = kNow.addDays(2);
    // About four refresh ticks at 100 ms. The clock is two days on and a check is due, so only the
    // busy text holds it back; once that is cleared, the next tick starts it.
    QTest::qWait(400);
    QCOMPARE(program_->callsOf(QStringLiteral("release")), 1);
    drive_->session.setBusy({});
    QTRY_COMPARE(program_->callsOf(QStringLiteral("release")), 2);
  }

  // An empty feed address falls back to the built-in host. From a full address only the host name
  // is kept: the port 8443 and the path are dropped.
  void theHostFollowsTheFeedAddress() {
    QCOMPARE(ReleaseCheck::releaseHostFrom(QString()), QStringLiteral("releases.quenlatch.com"));
    QCOMPARE(ReleaseCheck::releaseHostFrom(QStringLiteral("https://feed.example:8443/latest.json")),
             QStringLiteral("feed.example"));
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::ReleaseCheckTest)
#include "release_check_test.moc"
