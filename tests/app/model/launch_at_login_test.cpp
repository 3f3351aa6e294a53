// Launch at login over the desktop's real autostart entry, in a temporary
// configuration directory: a switch that works says so, one that fails
// keeps the state it had and says why, and either way the menus' check
// marks are told the state that stands.

#include "model/launch_at_login.hpp"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "model/session/command_session.hpp"
#include "platform/autostart.hpp"

namespace olto_app {

class LaunchAtLoginTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir directory_;

  static DesktopServices servicesOver(const platform::Autostart& autostart) {
    DesktopServices services;
    services.launchAtLoginEnabled = [&autostart] { return autostart.enabled(); };
    services.setLaunchAtLogin = [&autostart](bool enable) { return autostart.setEnabled(enable); };
    return services;
  }

 private slots:
  void init() {
    // Each case its own configuration directory, the autostart folder not made yet.
    const QString config = directory_.filePath(QString::fromLatin1(QTest::currentTestFunction()));
    QVERIFY(QDir().mkpath(config));
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
  }

  void switchesTheEntryAndSaysSo() {
    const platform::Autostart autostart(QStringLiteral("/usr/bin/oltodrive"));
    const DesktopServices services = servicesOver(autostart);
    CommandSession session;
    LaunchAtLogin launchAtLogin(session, services);
    QSignalSpy changed(&launchAtLogin, &LaunchAtLogin::enabledChanged);
    QVERIFY(!launchAtLogin.enabled());

    launchAtLogin.toggle();
    QVERIFY(QFile::exists(autostart.entryPath()));
    QVERIFY(launchAtLogin.enabled());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(session.notice(), QStringLiteral("Launch at Login turned on"));
    QVERIFY(!session.noticeIsError());

    launchAtLogin.toggle();
    QVERIFY(!QFile::exists(autostart.entryPath()));
    QVERIFY(!launchAtLogin.enabled());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(session.notice(), QStringLiteral("Launch at Login turned off"));
  }

  void aFailedSwitchKeepsTheStateAndSaysWhy() {
    const platform::Autostart autostart(QStringLiteral("/usr/bin/oltodrive"));
    // A file where the autostart folder belongs: the entry cannot be written.
    QFile blocker(QFileInfo(autostart.entryPath()).absolutePath());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const DesktopServices services = servicesOver(autostart);
    CommandSession session;
    LaunchAtLogin launchAtLogin(session, services);
    QSignalSpy changed(&launchAtLogin, &LaunchAtLogin::enabledChanged);

    launchAtLogin.toggle();
    QVERIFY(!launchAtLogin.enabled());
    // Told anyway: a check mark flipped by the click goes back.
    QCOMPARE(changed.count(), 1);
    QVERIFY(session.noticeIsError());
    QVERIFY2(session.notice().contains(QStringLiteral("autostart")), qPrintable(session.notice()));
  }

  void aChangeMadeElsewhereShowsWhenReadAgain() {
    const platform::Autostart autostart(QStringLiteral("/usr/bin/oltodrive"));
    const DesktopServices services = servicesOver(autostart);
    CommandSession session;
    LaunchAtLogin launchAtLogin(session, services);
    QSignalSpy changed(&launchAtLogin, &LaunchAtLogin::enabledChanged);
    QCOMPARE(autostart.setEnabled(true), std::nullopt);
    launchAtLogin.reread();
    QCOMPARE(changed.count(), 1);
    QVERIFY(launchAtLogin.enabled());
    QVERIFY(session.notice().isEmpty());
  }

  void withoutTheServiceNothingChanges() {
    CommandSession session;
    const DesktopServices none;
    LaunchAtLogin launchAtLogin(session, none);
    QSignalSpy changed(&launchAtLogin, &LaunchAtLogin::enabledChanged);
    launchAtLogin.toggle();
    QVERIFY(!launchAtLogin.enabled());
    QCOMPARE(changed.count(), 1);
    QVERIFY(session.notice().isEmpty());
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::LaunchAtLoginTest)
#include "launch_at_login_test.moc"
