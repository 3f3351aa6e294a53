// The app on a private session bus: SyncNow reaches the model, a second
// instance finds the first and raises its window.

#include "platform/session_service.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QSignalSpy>
#include <QtTest>

#include "support/drive_under_test.hpp"
#include "support/scripted_program.hpp"

namespace olto_app::platform {

class SessionServiceTest : public QObject {
  Q_OBJECT

 private slots:
  // The steps build on each other: the model must have loaded its overview before SyncNow is sent,
  // and `first` must hold the bus name before `second` tries for it.
  void syncNowSyncsALinkedDriveAndASecondInstanceRaisesTheFirst() {
    testing::ScriptedProgram program;
    program.answer(QStringLiteral("overview.out"), testing::overviewJson(true, true, true, "true"));
    program.answer(QStringLiteral("sync.out"), R"({"type": "mount", "data": {"mode": "synchronized", "revision": 7, "message": "synced"}})");
    QTemporaryDir directory;
    testing::DriveSetup setup;
    const QString path = program.path();
    // Captures a copy of the path, as `setup` is moved into the model below and the lambda goes
    // with it.
    setup.session.locateProgram = [path] { return path; };
    setup.drive.settingsFile = directory.filePath(QStringLiteral("settings.ini"));
    setup.drive.environment = QProcessEnvironment();
    testing::DriveUnderTest model(std::move(setup));
    // Created before refresh() so that the signal cannot be missed; SyncNow below relies on the
    // overview having been applied.
    QSignalSpy applied(&model.drive, &DriveModel::overviewChanged);
    model.drive.refresh();
    QVERIFY(applied.wait(20000));

    SessionService first(model.drive, QDBusConnection::sessionBus());
    QVERIFY(first.registerOnBus());

    // A second connection has its own unique name on the bus and so plays the part of another
    // process.
    const QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
    // Sent without waiting for the reply: `first` lives on this thread and serves the call from
    // the event loop that the checks below keep running.
    other.asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.oltodrive.OltoDrive"),
                                                   QStringLiteral("/org/oltodrive/OltoDrive"),
                                                   QStringLiteral("org.oltodrive.OltoDrive"), QStringLiteral("SyncNow")));
    QTRY_COMPARE_WITH_TIMEOUT(program.callsOf(QStringLiteral("sync")), 1, 20000);
    // Revision 7 comes from the scripted sync.out, so the notice shows that the program's output
    // made it back to the session.
    QTRY_COMPARE_WITH_TIMEOUT(model.session.notice(), QStringLiteral("Synced locally · rev 7"), 20000);

    SessionService second(model.drive, other);
    // The name is already held by `first` on the other connection, which is how a second instance
    // learns that it is not alone.
    QVERIFY(!second.registerOnBus());
    QSignalSpy raised(&first, &SessionService::activationRequested);
    QVERIFY(SessionService::callRunningInstance(other, QStringLiteral("Activate")));
    // Compared without waiting: once callRunningInstance has returned true, the signal must
    // already have been emitted.
    QCOMPARE(raised.size(), 1);
  }
};

}  // namespace olto_app::platform

QTEST_GUILESS_MAIN(olto_app::platform::SessionServiceTest)
#include "session_service_test.moc"
