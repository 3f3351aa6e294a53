// The app's online state follows the kernel's routing table: in a network
// of its own (a user and network namespace made by `unshare -rn`), with no
// route it is offline, a default route brings it online and removing the
// route takes it offline again, for IPv4 and IPv6.

#include "platform/network_monitor.hpp"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

namespace olto_app::platform {

namespace {

constexpr char kInsideVariable[] = "OLTO_TEST_IN_OWN_NETWORK";

// Runs `ip` with the arguments; its output when it fails.
QString ip(const QStringList& arguments) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("ip"), {QStringLiteral("/usr/sbin"),
                                                                                QStringLiteral("/sbin")});
  QProcess process;
  process.start(program.isEmpty() ? QStringLiteral("ip") : program, arguments);
  process.waitForFinished(10000);
  const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  return ok ? QString() : QStringLiteral("ip %1: %2").arg(arguments.join(u' '), process.readAllStandardError());
}

}  // namespace

class NetworkMonitorTest : public QObject {
  Q_OBJECT

 private slots:
  void followsTheDefaultRoute_data() {
    QTest::addColumn<QStringList>("family");
    QTest::newRow("IPv4") << QStringList{QStringLiteral("-4")};
    QTest::newRow("IPv6") << QStringList{QStringLiteral("-6")};
  }

  void followsTheDefaultRoute() {
    QFETCH(QStringList, family);
    if (qEnvironmentVariableIsEmpty(kInsideVariable)) {
      // This same test again, inside a network of its own.
      QProcess inside;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(QString::fromLatin1(kInsideVariable), QStringLiteral("1"));
      inside.setProcessEnvironment(environment);
      inside.setProcessChannelMode(QProcess::MergedChannels);
      inside.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QCoreApplication::applicationFilePath(),
                                               QStringLiteral("followsTheDefaultRoute:") + QTest::currentDataTag()});
      QVERIFY(inside.waitForFinished(60000));
      const QString output = QString::fromUtf8(inside.readAll());
      if (output.startsWith(QStringLiteral("unshare:"))) {
        QSKIP(qPrintable(QStringLiteral("no user and network namespace here: ") + output.trimmed()));
      }
      QVERIFY2(inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0, qPrintable(output));
      return;
    }
    DefaultRouteWatch watch;
    QSignalSpy changes(&watch, &DefaultRouteWatch::onlineChanged);
    QVERIFY(!watch.online());
    QCOMPARE(ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")}), QString());
    // The loopback's own routes are not a way out.
    QTest::qWait(200);
    QVERIFY(!watch.online());
    QCOMPARE(ip(family + QStringList{QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
                                     QStringLiteral("dev"), QStringLiteral("lo")}),
             QString());
    QTRY_VERIFY(watch.online());
    QCOMPARE(changes.size(), 1);
    QCOMPARE(ip(family + QStringList{QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default")}),
             QString());
    QTRY_VERIFY(!watch.online());
    QCOMPARE(changes.size(), 2);
    QCOMPARE(changes.at(1).at(0).toBool(), false);
  }
};

}  // namespace olto_app::platform

QTEST_GUILESS_MAIN(olto_app::platform::NetworkMonitorTest)
#include "network_monitor_test.moc"
