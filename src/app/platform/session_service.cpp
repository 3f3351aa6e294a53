/*
 * Holds the app's name on the session bus and turns calls arriving there into a sync or an
 * activation signal, while callRunningInstance is the sending side for a process that found the
 * name taken.
 */
#include "platform/session_service.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include "model/drive/drive_model.hpp"
#include "platform/app_identity.hpp"

namespace olto_app::platform {

SessionService::SessionService(DriveModel& model, QDBusConnection connection, QObject* parent)
    : QObject(parent), model_(model), connection_(std::move(connection)) {}

bool SessionService::registerOnBus() {
  if (!connection_.isConnected()) {
    // Without a session bus the app runs alone, unguarded.
    return true;
  }
  if (!connection_.registerService(kAppId)) {
    return false;
  }
  // Only slots marked Q_SCRIPTABLE are exported, so a new bus method needs that mark.
  return connection_.registerObject(kBusObjectPath, this, QDBusConnection::ExportScriptableSlots);
}

bool SessionService::callRunningInstance(QDBusConnection connection, const QString& method) {
  if (!connection.isConnected()) {
    return false;
  }
  const QDBusMessage call =
      QDBusMessage::createMethodCall(kAppId, kBusObjectPath, QStringLiteral("org.oltodrive.OltoDrive"),
                                     method);
  // Waits at most 5 seconds. BlockWithGui keeps events running meanwhile, so other handlers may
  // run before this returns; an error reply or a timeout gives false.
  return connection.call(call, QDBus::BlockWithGui, 5000).type() == QDBusMessage::ReplyMessage;
}

void SessionService::SyncNow() { model_.syncFromService(); }

void SessionService::Activate() { emit activationRequested(); }

}  // namespace olto_app::platform
