/*
 * Sends a notification as one Notify call over the given D-Bus connection, escaping the body but
 * passing the title as it is. Without a connection nothing is sent, and the result of the call is
 * not looked at.
 */
#include "platform/desktop_notifier.hpp"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QVariantMap>

#include "platform/app_identity.hpp"

namespace olto_app::platform {

DesktopNotifier::DesktopNotifier(QDBusConnection connection) : connection_(std::move(connection)) {}

// One pass over the input, so the ampersands it writes are not escaped again: "a<b&c" becomes
// "a&lt;b&amp;c".
QString DesktopNotifier::escapedBody(const QString& body) {
  QString escaped;
  escaped.reserve(body.size());
  for (const QChar c : body) {
    if (c == u'&') {
      escaped += QStringLiteral("&amp;");
    } else if (c == u'<') {
      escaped += QStringLiteral("&lt;");
    } else if (c == u'>') {
      escaped += QStringLiteral("&gt;");
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void DesktopNotifier::post(const DesktopNotification& notification) const {
  if (!connection_.isConnected()) {
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("Notify"));
  const QVariantMap hints = {{QStringLiteral("desktop-entry"), kAppId},
                             {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")}};
  // The order and types are those of Notify: 0U replaces no earlier notification, the empty list
  // offers no actions, and -1 leaves the display time to the server.
  call << kAppName << 0U << QStringLiteral("oltodrive") << notification.title << escapedBody(notification.body)
       << QStringList() << hints << -1;
  connection_.asyncCall(call);
}

}  // namespace olto_app::platform
