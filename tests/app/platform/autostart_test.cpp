// Launch at login as an XDG autostart entry in a temporary configuration
// directory.

#include "platform/autostart.hpp"

#include <QTemporaryDir>
#include <QtTest>

namespace olto_app::platform {

class AutostartTest : public QObject {
  Q_OBJECT

 private:
  // Shared by the tests below and deleted with the test object, so an entry one test leaves behind
  // is still there for the next.
  QTemporaryDir directory_;

 private slots:
  // Runs before the first test, so each Autostart made below finds its entry under the temporary
  // directory and not in the user's own configuration.
  void initTestCase() { qputenv("XDG_CONFIG_HOME", directory_.path().toUtf8()); }

  void writesAndRemovesTheEntry() {
    const Autostart autostart(QStringLiteral("/opt/Olto Drive/bin/oltodrive"));
    QCOMPARE(autostart.entryPath(), directory_.filePath(QStringLiteral("autostart/org.oltodrive.OltoDrive.desktop")));
    QVERIFY(!autostart.enabled());
    QCOMPARE(autostart.setEnabled(true), std::nullopt);
    QVERIFY(autostart.enabled());
    QFile entry(autostart.entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("Type=Application\n"));
    QVERIFY(text.contains("Exec=\"/opt/Olto Drive/bin/oltodrive\"\n"));
    QCOMPARE(autostart.setEnabled(false), std::nullopt);
    QVERIFY(!autostart.enabled());
    // Switching off with no entry left is a success too, not an error about a missing file.
    QCOMPARE(autostart.setEnabled(false), std::nullopt);
  }

  void quotesTheProgramForTheExecKey() {
    const Autostart autostart(QStringLiteral("/opt/a$b\"c\\d%e/oltodrive"));
    QCOMPARE(autostart.setEnabled(true), std::nullopt);
    QFile entry(autostart.entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QVERIFY2(entry.readAll().contains("Exec=\"/opt/a\\\\$b\\\\\"c\\\\\\\\d%%e/oltodrive\"\n"), "Exec quoting");
  }

  void aDisabledEntryCountsAsOff() {
    const Autostart autostart(QStringLiteral("/usr/bin/oltodrive"));
    // The autostart directory may not exist yet when this test runs on its own.
    QVERIFY(QDir().mkpath(QFileInfo(autostart.entryPath()).absolutePath()));
    QFile entry(autostart.entryPath());
    QVERIFY(entry.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is present and otherwise complete, so enabled() has to read the Hidden key and
    // cannot go by the file's existence.
    entry.write("[Desktop Entry]\nType=Application\nExec=oltodrive\nHidden=true\n");
    entry.close();
    QVERIFY(!autostart.enabled());
  }
};

}  // namespace olto_app::platform

QTEST_GUILESS_MAIN(olto_app::platform::AutostartTest)
#include "autostart_test.moc"
