// Opening the activity feed in the desktop app `oltodrive`: from the click on
// its tray menu's "Activity & Guardrails…" to the sheet's first frame showing
// the history the sheet asked for, against that same `olto-drive log
// --limit 30` alone, alternating over ten rounds, medians. The workspace
// holds 3,000 files the program committed through a synchronized folder,
// 100 a revision. This program is the desktop's tray host (a
// StatusNotifierWatcher on the private session bus) and clicks the item
// through the menu's D-Bus interface, as a desktop shell does. Each round
// starts the app afresh and waits until its start has settled: the
// feed's first opening in a session.
//
// OLTO_BENCH_APP_ROUNDS sets the rounds (10).

#include <cstdio>
#include <string>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "app_bench_desktop.hpp"
#include "support/rounds.hpp"

namespace {

using olto_bench::AppBenchDesktop;
using olto_bench::DesktopProgram;

constexpr int kFiles = 3000;
const QStringList kLogArguments = {QStringLiteral("log"), QStringLiteral("--limit"), QStringLiteral("30")};

// The desktop's tray host: takes the items programs register.
class TrayHost : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)

 public:
  bool isStatusNotifierHostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList registeredStatusNotifierItems() const { return items_; }
  QString latestItem() const { return items_.value(items_.size() - 1); }

 public slots:
  void RegisterStatusNotifierItem(const QString& service) {
    items_.append(service);
    emit StatusNotifierItemRegistered(service);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  QStringList items_;
};

struct MenuItem {
  QString menu;
  int id = 0;
};

// The tray menu's item whose label holds `label`; id 0 while the item (or
// its menu) is not there.
MenuItem menuItem(QDBusConnection& bus, const QString& service, const QString& label) {
  QDBusMessage menu = QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("Get"));
  menu << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
  const QDBusMessage menuReply = bus.call(menu);
  if (menuReply.type() != QDBusMessage::ReplyMessage) {
    return {};
  }
  const QString path = menuReply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
  QList<int> ids;
  for (int id = 1; id <= 1000; ++id) {
    ids.append(id);
  }
  QDBusMessage items = QDBusMessage::createMethodCall(service, path, QStringLiteral("com.canonical.dbusmenu"),
                                                      QStringLiteral("GetGroupProperties"));
  items << QVariant::fromValue(ids) << QStringList{QStringLiteral("label")};
  const QDBusMessage reply = bus.call(items);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    return {};
  }
  const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
  MenuItem found{path};
  list.beginArray();
  while (!list.atEnd()) {
    int id = 0;
    QVariantMap properties;
    list.beginStructure();
    list >> id >> properties;
    list.endStructure();
    if (properties.value(QStringLiteral("label")).toString().contains(label)) {
      found.id = id;
    }
  }
  list.endArray();
  return found;
}

void click(QDBusConnection& bus, const QString& service, const MenuItem& item) {
  QDBusMessage event = QDBusMessage::createMethodCall(service, item.menu, QStringLiteral("com.canonical.dbusmenu"),
                                                      QStringLiteral("Event"));
  event << item.id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
  bus.call(event, QDBus::NoBlock);
}

// Milliseconds from the click on the feed's menu item to the feed's frame, or negative.
double openFeed(AppBenchDesktop& desktop, QDBusConnection& bus, TrayHost& host) {
  const std::unique_ptr<DesktopProgram> app = desktop.startApp();
  if (app->millisecondsUntil("frame overview") < 0) {
    return -1;
  }
  app->waitUntilSettled();
  QString service;
  MenuItem item;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    // The item registers under a bus name of its own or the connection's.
    service = host.latestItem();
    const bool apps = !service.isEmpty() && bus.interface()->servicePid(service).value() == app->pid();
    item = apps ? menuItem(bus, service, QStringLiteral("Guardrails")) : MenuItem{};
    if (item.id != 0) {
      loop.quit();
    }
  });
  poll.start(50);
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();
  // No more calls into the app's menu while its sheet is timed.
  poll.stop();
  if (item.id == 0) {
    fprintf(stderr, "activity_feed_bench: the app's tray menu has no activity item\n");
    return -1;
  }
  const double clicked = app->elapsedMilliseconds();
  click(bus, service, item);
  const double shown = app->millisecondsUntil("frame activity");
  return shown < 0 ? -1 : shown - clicked;
}

// Alternating rounds under the scene graph backend set, their summary printed.
bool measureFeed(AppBenchDesktop& desktop, QDBusConnection& bus, TrayHost& host, int rounds, const char* backend,
                 qsizetype logBytes) {
  printf("%s, activity feed over 30 revisions of 100 changes (%lld bytes of log), %d cores\n", backend,
         static_cast<long long>(logBytes), QThread::idealThreadCount());
  bench_support::Rounds feeds(std::string(backend) + ": click to the feed's frame", "ms", "log --limit 30 alone");
  for (int round = 0; round < rounds; ++round) {
    double feed = 0, alone = 0;
    if (round % 2 == 0) {
      feed = openFeed(desktop, bus, host);
      alone = desktop.runProgram(kLogArguments);
    } else {
      alone = desktop.runProgram(kLogArguments);
      feed = openFeed(desktop, bus, host);
    }
    if (feed < 0) {
      fprintf(stderr, "activity_feed_bench: round %d: the feed was not drawn\n", round + 1);
      return false;
    }
    printf("%s round %2d: feed opens in %6.1f ms, log alone %6.1f ms\n", backend, round + 1, feed, alone);
    fflush(stdout);
    feeds.add(feed, alone);
  }
  feeds.print();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  qDBusRegisterMetaType<QList<int>>();
  const int rounds =
      qEnvironmentVariableIsSet("OLTO_BENCH_APP_ROUNDS") ? qEnvironmentVariableIntValue("OLTO_BENCH_APP_ROUNDS") : 10;
  AppBenchDesktop desktop(kFiles);
  if (!desktop.failure().isEmpty()) {
    fprintf(stderr, "activity_feed_bench: %s\n", qPrintable(desktop.failure()));
    return 1;
  }
  QDBusConnection bus = QDBusConnection::connectToBus(desktop.busAddress(), QStringLiteral("tray-host"));
  TrayHost host;
  if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &host,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                              QDBusConnection::ExportAllProperties) ||
      !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
    fprintf(stderr, "activity_feed_bench: cannot be the tray host: %s\n", qPrintable(bus.lastError().message()));
    return 1;
  }
  QByteArray log;
  desktop.runProgram(kLogArguments, &log);
  // The app's own choice (on a machine without a GPU, such as Xvfb's, its
  // software renderer), then OpenGL (there through Mesa's CPU rasteriser,
  // which makes the sheet's new window slow to draw first), then software.
  for (const AppBenchDesktop::Drawing drawing : AppBenchDesktop::kDrawings) {
    desktop.setDrawing(drawing);
    if (!measureFeed(desktop, bus, host, rounds, desktop.drawingName(), log.size())) {
      return 1;
    }
  }
  return 0;
}

#include "activity_feed_bench.moc"
