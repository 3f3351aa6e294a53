/*
 * Answers desktop notification calls over D-Bus and keeps each one's summary and body for a test
 * to read; nothing arrives until start() has claimed the service name and exported the slots.
 */
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace olto_app::testing {

// org.freedesktop.Notifications on its own connection to the test's
// private session bus; it keeps what it was asked to show.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Shown {
    QString summary;
    QString body;
  };

  // False when the bus cannot be reached or the service name already has another owner.
  bool start() {
    connection_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
    return connection_.isConnected() && connection_.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
           connection_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                      QDBusConnection::ExportAllSlots);
  }

  QList<Shown> shown;

 public slots:
  // The id returned is the list's new length, so the first is 1 and never 0; the id to replace is
  // ignored and the notification appended as new.
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body, const QStringList&,
              const QVariantMap&, int) {
    shown.append({summary, body});
    return static_cast<uint>(shown.size());
  }
  QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }

 private:
  QDBusConnection connection_{QString()};
};

}  // namespace olto_app::testing
