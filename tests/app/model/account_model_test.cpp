// Device sign-in against a stand-in for olto-drive's account commands (no
// account service can run here): start, the wait, approval, expiry, cancel
// with SIGTERM reaching the waiting child, one sign-in at a time, the
// browser only for https, and sign-out.

#include "model/account/account_model.hpp"

#include <QTemporaryDir>
#include <QtTest>

#include "support/drive_under_test.hpp"
#include "support/fake_program.hpp"
#include "support/notice_recorder.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

using namespace std::chrono_literals;

class AccountModelTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> directory_;
  QString program_;
  std::unique_ptr<testing::DriveUnderTest> drive_;
  std::unique_ptr<AccountModel> account_;
  QList<QUrl> opened_;
  // No browser takes an address handed to the desktop.
  bool noBrowser_ = false;
  QStringList copied_;
  QStringList notices_;

  QString file(const QString& name) const { return directory_->filePath(name); }
  void put(const QString& name, const QByteArray& content) const {
    QFile out(file(name));
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(content);
  }
  QByteArray read(const QString& name) const {
    QFile in(file(name));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
  }
  bool exists(const QString& name) const { return QFile::exists(file(name)); }
  QStringList calls() const { return QString::fromUtf8(read(QStringLiteral("calls.log"))).split(u'\n', Qt::SkipEmptyParts); }
  qsizetype callsStartingWith(const QString& prefix) const {
    qsizetype count = 0;
    for (const QString& call : calls()) count += call.startsWith(prefix) ? 1 : 0;
    return count;
  }
  // The overview reloads; an overview of an open workspace also loads its handoffs.
  qsizetype overviewCalls() const {
    qsizetype count = 0;
    for (const QString& call : calls()) count += call.contains(QStringLiteral(" overview ")) ? 1 : 0;
    return count;
  }

 private slots:
  void init() {
    directory_ = std::make_unique<QTemporaryDir>();
    // `account finish` keeps its standard input (once the file is there its
    // SIGTERM trap is set) and, on SIGTERM, notes it and takes a moment
    // before it exits, as a real child might.
    QByteArray script = R"SH(D='@DIR@'
printf '%s\n' "$*" >> "$D/calls.log"
if [ "$1" = --workspace ]; then cat "$D/overview.json"; exit 0; fi
case "$1 $2" in
"account start")
  if [ -e "$D/start.sleep" ]; then sleep "$(cat "$D/start.sleep")"; fi
  if [ -e "$D/start.err" ]; then cat "$D/start.err" >&2; exit 1; fi
  n=$(cat "$D/start.count" 2>/dev/null || echo 0); n=$((n+1)); echo $n > "$D/start.count"
  printf '{"device_code": "dc-%s", "user_code": "CODE-%s", "verification_uri": "%s", "expires_in": 600, "interval": 5}\n' $n $n "$(cat "$D/uri")"
  ;;
"account finish")
  cat > "$D/finish.stdin.tmp"; n=$(sed 's/^dc-//' "$D/finish.stdin.tmp")
  trap 'echo TERM > "$D/finish.$n.term"; sleep 1; exit 143' TERM
  mv "$D/finish.stdin.tmp" "$D/finish.$n.stdin"
  if [ -e "$D/finish.err" ]; then cat "$D/finish.err" >&2; exit 1; fi
  while [ ! -e "$D/approve" ]; do sleep 0.05; done
  echo '{"signed_in": true}'
  ;;
"account logout") echo '{"signed_in": false}' ;;
esac)SH";
    program_ = testing::writeFakeProgram(*directory_, QStringLiteral("olto-drive"),
                                         script.replace("@DIR@", directory_->path().toUtf8()));
    put(QStringLiteral("uri"), "https://quenlatch.example/device");
    put(QStringLiteral("overview.json"), testing::overviewJson(true, false, false, "false"));
    testing::DriveSetup setup;
    const QString path = program_;
    setup.session.locateProgram = [path] { return path; };
    setup.session.copyText = [this](const QString& text) { copied_.append(text); };
    setup.drive.settingsFile = file(QStringLiteral("settings.ini"));
    setup.drive.environment = QProcessEnvironment();
    drive_ = std::make_unique<testing::DriveUnderTest>(std::move(setup));
    opened_.clear();
    copied_.clear();
    noBrowser_ = false;
    account_ = std::make_unique<AccountModel>(drive_->session, drive_->sheets, drive_->drive,
                                              [this](const QUrl& url, const std::function<void()>& failed) {
                                                opened_.append(url);
                                                if (noBrowser_) {
                                                  failed();
                                                }
                                              });
    // As the app's sheet presenter does: a sheet that goes away cancels a sign-in whose code still waits.
    connect(&drive_->sheets, &SheetRouter::activeSheetChanged, account_.get(), [this] {
      if (drive_->sheets.activeSheet().isEmpty() && !account_->signInCode().isEmpty()) {
        account_->cancelSignIn();
      }
    });
    notices_.clear();
    // Every notice shown; a later good overview may dismiss an error one.
    testing::recordNotices(drive_->session, this, notices_);
  }

  void cleanup() {
    // Ends any waiting child before its folder goes.
    account_.reset();
    drive_.reset();
  }

  void signsInOnceApproved() {
    account_->signIn();
    QCOMPARE(drive_->session.busy(), QStringLiteral("Contacting Quenlatch…"));
    QTRY_COMPARE(account_->signInCode(), QStringLiteral("CODE-1"));
    QCOMPARE(account_->signInAddress(), QStringLiteral("https://quenlatch.example/device"));
    QCOMPARE(drive_->session.busy(), QString());
    QCOMPARE(drive_->sheets.activeSheet(), QStringLiteral("signIn"));
    QCOMPARE(opened_, QList<QUrl>{QUrl(QStringLiteral("https://quenlatch.example/device"))});
    // The device code goes on standard input with one line feed, never on the command line.
    QTRY_VERIFY(exists(QStringLiteral("finish.1.stdin")));
    QCOMPARE(read(QStringLiteral("finish.1.stdin")), QByteArray("dc-1\n"));
    QVERIFY(calls().contains(QStringLiteral("account finish --interval 5 --expires-in 600")));
    QVERIFY(!read(QStringLiteral("calls.log")).contains("dc-1"));

    account_->copySignInCode();
    QCOMPARE(copied_, QStringList{QStringLiteral("CODE-1")});
    QCOMPARE(drive_->session.notice(), QStringLiteral("Copied sign-in code"));

    const qsizetype refreshes = overviewCalls();
    put(QStringLiteral("approve"), "");
    QTRY_COMPARE(drive_->session.notice(), QStringLiteral("Signed in to Quenlatch"));
    QCOMPARE(account_->signInCode(), QString());
    QCOMPARE(account_->signInAddress(), QString());
    QCOMPARE(drive_->sheets.activeSheet(), QString());
    QTRY_COMPARE(overviewCalls(), refreshes + 1);
  }

  // No browser took the page: the model says so, for the sheet to give
  // the address, which copies; a later try that opens it clears that.
  void aPageNoBrowserOpenedIsOfferedAsItsAddress() {
    noBrowser_ = true;
    account_->signIn();
    QTRY_COMPARE(account_->signInCode(), QStringLiteral("CODE-1"));
    QCOMPARE(opened_.size(), 1);
    QVERIFY(account_->signInPageFailed());
    account_->copySignInAddress();
    QCOMPARE(copied_, QStringList{QStringLiteral("https://quenlatch.example/device")});
    QCOMPARE(drive_->session.notice(), QStringLiteral("Copied sign-in address"));
    noBrowser_ = false;
    account_->openSignInPage();
    QVERIFY(!account_->signInPageFailed());
    account_->cancelSignIn();
  }

  void anExpiredCodeIsAnErrorNotice() {
    put(QStringLiteral("finish.err"), "error: sign-in was not approved in time; start again\n");
    account_->signIn();
    QTRY_COMPARE(notices_, QStringList{QStringLiteral("Sign-in was not approved in time; start again")});
    QCOMPARE(account_->signInCode(), QString());
    QCOMPARE(drive_->sheets.activeSheet(), QString());
    QCOMPARE(drive_->session.busy(), QString());
  }

  void aFailedStartPublishesNothing() {
    put(QStringLiteral("start.err"), "error: account service returned an unsafe verification address\n");
    drive_->sheets.setActiveSheet(QStringLiteral("boxes"));
    account_->signIn();
    QTRY_COMPARE(notices_, QStringList{QStringLiteral("Account service returned an unsafe verification address")});
    QCOMPARE(account_->signInCode(), QString());
    QCOMPARE(drive_->sheets.activeSheet(), QStringLiteral("boxes"));
    QVERIFY(opened_.isEmpty());
    QCOMPARE(callsStartingWith(QStringLiteral("account finish")), 0);
  }

  void cancelTerminatesTheWaitingChildSilently() {
    account_->signIn();
    QTRY_VERIFY(exists(QStringLiteral("finish.1.stdin")));
    const qsizetype refreshes = overviewCalls();
    account_->cancelSignIn();
    QCOMPARE(account_->signInCode(), QString());
    QCOMPARE(drive_->sheets.activeSheet(), QString());
    QCOMPARE(drive_->session.busy(), QString());
    QTRY_VERIFY(exists(QStringLiteral("finish.1.term")));
    // The child's exit after SIGTERM shows nothing, then refreshes.
    QTRY_COMPARE_WITH_TIMEOUT(overviewCalls(), refreshes + 1, 10000);
    QCOMPARE(notices_, QStringList{});
  }

  void cancelDuringTheStartEndsTheFinishAsItStarts() {
    put(QStringLiteral("start.sleep"), "0.5");
    QStringList codes;
    connect(account_.get(), &AccountModel::signInChanged, this, [&] { codes.append(account_->signInCode()); });
    account_->signIn();
    QTRY_COMPARE(callsStartingWith(QStringLiteral("account start")), 1);
    account_->cancelSignIn();
    QCOMPARE(drive_->session.busy(), QString());
    // The start's answer is still published and the page opened ...
    QTRY_COMPARE(opened_.size(), 1);
    // ... and the finish, which would wait for ever, is stopped the moment
    // it exists: its end clears the code again.
    QTRY_COMPARE_WITH_TIMEOUT(codes, (QStringList{QStringLiteral("CODE-1"), QString()}), 10000);
    QTRY_COMPARE(drive_->sheets.activeSheet(), QString());
    QTest::qWait(300);
    QCOMPARE(notices_, QStringList{});
  }

  void oneSignInAtATime() {
    account_->signIn();
    QTRY_VERIFY(exists(QStringLiteral("finish.1.stdin")));
    // A second sign-in while the code is shown is refused.
    account_->signIn();
    QTest::qWait(300);
    QCOMPARE(callsStartingWith(QStringLiteral("account start")), 1);
    QCOMPARE(account_->signInCode(), QStringLiteral("CODE-1"));

    // After a cancel a new one may start; the first finish, ending late,
    // leaves the new one alone.
    account_->cancelSignIn();
    account_->signIn();
    QTRY_COMPARE(account_->signInCode(), QStringLiteral("CODE-2"));
    QTRY_VERIFY(exists(QStringLiteral("finish.1.term")));
    QTRY_VERIFY(exists(QStringLiteral("finish.2.stdin")));
    QTest::qWait(1500);
    QCOMPARE(account_->signInCode(), QStringLiteral("CODE-2"));
    QCOMPARE(drive_->sheets.activeSheet(), QStringLiteral("signIn"));
    QCOMPARE(notices_, QStringList{});
    put(QStringLiteral("approve"), "");
    QTRY_COMPARE(drive_->session.notice(), QStringLiteral("Signed in to Quenlatch"));
  }

  void nothingWhileBusy() {
    drive_->session.setBusy(QStringLiteral("Syncing…"));
    account_->signIn();
    account_->signOut();
    QTest::qWait(300);
    QCOMPARE(calls(), QStringList{});
    QCOMPARE(drive_->session.busy(), QStringLiteral("Syncing…"));
  }

  void opensTheBrowserOnlyForHttps() {
    for (const char* address : {"http://127.0.0.1:8080/device", "HTTPS://quenlatch.example/device", "not a url"}) {
      cleanup();
      init();
      put(QStringLiteral("uri"), address);
      account_->signIn();
      QTRY_COMPARE(account_->signInCode(), QStringLiteral("CODE-1"));
      account_->openSignInPage();
      QVERIFY(opened_.isEmpty());
      QCOMPARE(account_->signInAddress(), QString::fromLatin1(address));
      QCOMPARE(drive_->sheets.activeSheet(), QStringLiteral("signIn"));
    }
  }

  void signsOut() {
    account_->signOut();
    QCOMPARE(drive_->session.busy(), QStringLiteral("Signing out…"));
    QTRY_COMPARE(drive_->session.notice(), QStringLiteral("Signed out"));
    QCOMPARE(drive_->session.busy(), QString());
    QVERIFY(calls().contains(QStringLiteral("account logout")));
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::AccountModelTest)
#include "account_model_test.moc"
