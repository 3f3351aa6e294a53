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

  // The model over the real entry, with its session and a spy on what it tells.
  struct OverTheEntry {
    const platform::Autostart autostart{QStringLiteral("/usr/bin/oltodrive")};
    const DesktopServices services = servicesOver(autostart);
    CommandSession session;
    LaunchAtLogin launchAtLogin{session, services};
    QSignalSpy changed{&launchAtLogin, &LaunchAtLogin::enabledChanged};
  };

 private slots:
  void init() {
    // Each case its own configuration directory, the autostart folder not made yet.
    const QString config = directory_.filePath(QString::fromLatin1(QTest::currentTestFunction()));
    QVERIFY(QDir().mkpath(config));
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
  }

  void switchesTheEntryAndSaysSo() {
    OverTheEntry drive;
    QVERIFY(!drive.launchAtLogin.enabled());

    drive.launchAtLogin.toggle();
    QVERIFY(QFile::exists(drive.autostart.entryPath()));
    QVERIFY(drive.launchAtLogin.enabled());
    QCOMPARE(drive.changed.count(), 1);
    QCOMPARE(drive.session.notice(), QStringLiteral("Launch at Login turned on"));
    QVERIFY(!drive.session.noticeIsError());

    drive.launchAtLogin.toggle();
    QVERIFY(!QFile::exists(drive.autostart.entryPath()));
    QVERIFY(!drive.launchAtLogin.enabled());
    QCOMPARE(drive.changed.count(), 2);
    QCOMPARE(drive.session.notice(), QStringLiteral("Launch at Login turned off"));
  }

  void aFailedSwitchKeepsTheStateAndSaysWhy() {
    OverTheEntry drive;
    // A file where the autostart folder belongs: the entry cannot be written.
    QFile blocker(QFileInfo(drive.autostart.entryPath()).absolutePath());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    drive.launchAtLogin.toggle();
    QVERIFY(!drive.launchAtLogin.enabled());
    // Told anyway: a check mark flipped by the click goes back.
    QCOMPARE(drive.changed.count(), 1);
    QVERIFY(drive.session.noticeIsError());
    QVERIFY2(drive.session.notice().contains(QStringLiteral("autostart")), qPrintable(drive.session.notice()));
  }

  void aChangeMadeElsewhereShowsWhenReadAgain() {
    OverTheEntry drive;
    QCOMPARE(drive.autostart.setEnabled(true), std::nullopt);
    drive.launchAtLogin.reread();
    QCOMPARE(drive.changed.count(), 1);
    QVERIFY(drive.launchAtLogin.enabled());
    QVERIFY(drive.session.notice().isEmpty());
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
