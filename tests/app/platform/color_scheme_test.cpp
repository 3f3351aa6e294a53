/*
 * Checks where ColorScheme takes light or dark from: an environment variable, the settings portal
 * on the session bus, or a fallback when neither answers. A fake portal lives on its own thread
 * and bus connection, so it can answer while the test thread is busy making a scheme. startPortal
 * has to come before the scheme that should read it, and work on the portal is handed to its
 * thread through invokeMethod. After each test, cleanup stops the portal and clears the variable,
 * so the next one starts without either.
 */
#include "platform/color_scheme.hpp"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The settings portal's Read and SettingChanged, answering from its own
// thread and bus connection as the real portal would from its process.
class FakeSettings : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  explicit FakeSettings(uint scheme) : scheme_(scheme) {}

 public slots:
  // Exported on the bus as a public slot, so its name and parameter types form the D-Bus method.
  // Any other group or key gets an empty string as its value.
  QDBusVariant Read(const QString& group, const QString& key) {
    if (group != QLatin1String("org.freedesktop.appearance") || key != QLatin1String("color-scheme")) {
      return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
    }
    // Portals before version 2 wrap the value in one more variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme_)));
  }

  // Stores the value before signalling, so a Read made in response already gets the new one. The
  // signal carries the value in a single variant, unlike the doubly wrapped reply of Read.
  void change(uint scheme) {
    scheme_ = scheme;
    auto signal = QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.portal.Settings"),
                                             QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(scheme));
    // Looks up the open connection by its name, so the signal leaves from the connection that owns
    // the portal's service name.
    QDBusConnection(QStringLiteral("portal")).send(signal);
  }

 private:
  uint scheme_;
};

class ColorSchemeTest : public QObject {
  Q_OBJECT

 private:
  // Starts the fake portal on a thread of its own with the given scheme.
  FakeSettings* startPortal(uint scheme) {
    auto* thread = new QThread(this);
    // Made without a parent, because an object with a parent cannot be moved to another thread;
    // the finished signal deletes it instead.
    auto* portal = new FakeSettings(scheme);
    portal->moveToThread(thread);
    connect(thread, &QThread::finished, portal, &QObject::deleteLater);
    thread->start();
    bool registered = false;
    // The blocking call lets the lambda write to the local variable and ensures the portal is on
    // the bus before startPortal returns. The object is registered before the service name, so
    // whoever sees the name also finds the object.
    QMetaObject::invokeMethod(
        portal,
        [portal, &registered] {
          auto bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
          registered = bus.registerObject(kPath, portal, QDBusConnection::ExportAllSlots) &&
                       bus.registerService(kService);
        },
        Qt::BlockingQueuedConnection);
    // Kept even when registration failed, so that stopPortal still ends the thread.
    threads_.append(thread);
    portals_.append(portal);
    return registered ? portal : nullptr;
  }

  // Disconnects while the portal's event loop still runs; after quit() the blocking call would
  // have nobody to answer it. The lists are emptied, so the call from cleanup does nothing when a
  // test has already stopped its portal.
  void stopPortal() {
    for (qsizetype i = 0; i < threads_.size(); ++i) {
      QMetaObject::invokeMethod(
          portals_[i], [] { QDBusConnection::disconnectFromBus(QStringLiteral("portal")); },
          Qt::BlockingQueuedConnection);
      threads_[i]->quit();
      threads_[i]->wait();
    }
    threads_.clear();
    portals_.clear();
  }

  // Runs parallel to portals_: the same index is one thread and the portal living on it.
  QList<QThread*> threads_;
  QList<FakeSettings*> portals_;

 private slots:
  void cleanup() {
    stopPortal();
    qunsetenv("OLTODRIVE_COLOR_SCHEME");
  }

  void environmentPinsTheScheme() {
    qputenv("OLTODRIVE_COLOR_SCHEME", "dark");
    olto_app::ColorScheme dark;
    QVERIFY(dark.dark());
    QCOMPARE(dark.source(), QStringLiteral("environment"));
    qputenv("OLTODRIVE_COLOR_SCHEME", "light");
    olto_app::ColorScheme light;
    QVERIFY(!light.dark());
  }

  void readsThePortalAndFollowsItsChanges() {
    // The values as these tests use them: 1 is dark, 2 is light and 0 is no preference.
    FakeSettings* portal = startPortal(1);
    QVERIFY(portal);
    olto_app::ColorScheme scheme;
    QCOMPARE(scheme.source(), QStringLiteral("portal"));
    QVERIFY(scheme.dark());

    QSignalSpy changed(&scheme, &olto_app::ColorScheme::darkChanged);
    QMetaObject::invokeMethod(portal, [portal] { portal->change(2); });
    QVERIFY(changed.wait(5000));
    QVERIFY(!scheme.dark());
    QMetaObject::invokeMethod(portal, [portal] { portal->change(1); });
    QVERIFY(changed.wait(5000));
    QVERIFY(scheme.dark());
  }

  void noPreferenceIsLight() {
    QVERIFY(startPortal(0));
    olto_app::ColorScheme scheme;
    QCOMPARE(scheme.source(), QStringLiteral("portal"));
    QVERIFY(!scheme.dark());
  }

  void anEarlyQuestionAnswersTheFirstScheme() {
    QVERIFY(startPortal(1));
    olto_app::ColorScheme::askEarly();
    // Runs the event loop so that the reply can come in while the portal is still up.
    QTest::qWait(300);
    // The portal is gone by the time the window makes its scheme.
    stopPortal();
    olto_app::ColorScheme scheme;
    QCOMPARE(scheme.source(), QStringLiteral("portal"));
    QVERIFY(scheme.dark());
    // The early answer serves one scheme. This second one has to ask again, and with the portal
    // gone it must name another source.
    olto_app::ColorScheme later;
    QVERIFY(later.source() != QLatin1String("portal"));
  }

  void withoutAPortalFallsBack() {
    // Which of the two it is depends on the desktop the test runs on, so either is accepted.
    olto_app::ColorScheme scheme;
    QVERIFY(scheme.source() == QLatin1String("gsettings") || scheme.source() == QLatin1String("palette"));
  }
};

}  // namespace

QTEST_MAIN(ColorSchemeTest)
#include "color_scheme_test.moc"
