#pragma once

#include <QDBusConnection>

#include "model/conflicts/conflict_notifications.hpp"

namespace olto_app::platform {

// Posts notifications to org.freedesktop.Notifications without waiting for
// the answer: no server means no notification, never a stalled app.
class DesktopNotifier {
 public:
  explicit DesktopNotifier(QDBusConnection connection = QDBusConnection::sessionBus());

  void post(const DesktopNotification& notification) const;

  // Bodies may carry markup on some servers: the agent-chosen texts in them
  // are escaped.
  static QString escapedBody(const QString& body);

 private:
  QDBusConnection connection_;
};

}  // namespace olto_app::platform
