#pragma once

#include <QDBusConnection>
#include <QObject>

namespace olto_app {
class DriveModel;
}

namespace olto_app::platform {

// The app on the session bus: its name guards against a second instance,
// and its object takes SyncNow (what other programs ask of the app) and
// Activate (a second start raising the first one's window).
class SessionService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.oltodrive.OltoDrive")

 public:
  SessionService(DriveModel& model, QDBusConnection connection, QObject* parent = nullptr);

  // Takes the app's bus name; false when another instance holds it.
  bool registerOnBus();

  // Calls a method ("Activate", "SyncNow") of the running instance; false
  // when none answered.
  static bool callRunningInstance(QDBusConnection connection, const QString& method);

 public slots:
  Q_SCRIPTABLE void SyncNow();
  Q_SCRIPTABLE void Activate();

 signals:
  void activationRequested();

 private:
  DriveModel& model_;
  QDBusConnection connection_;
};

}  // namespace olto_app::platform
