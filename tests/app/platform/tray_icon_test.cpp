// The tray icon on a private session bus with a StatusNotifierWatcher of
// the test's own: it registers as a StatusNotifierItem, a click toggles the
// window, and its menu runs the model's actions.

#include "platform/tray_glyph.hpp"
#include "platform/tray_icon.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QPainter>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <cmath>

#include "model/account/account_model.hpp"
#include "model/account/backup_actions.hpp"
#include "model/account/recovery_model.hpp"
#include "model/app_actions.hpp"
#include "model/launch_at_login.hpp"
#include "model/release_check.hpp"
#include "support/drive_under_test.hpp"
#include "support/scripted_program.hpp"

namespace olto_app::platform {

// The watcher a desktop's panel runs; it lives on a thread of its own, since
// the tray asks it questions synchronously.
class StatusNotifierWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  // On the watcher's thread: its own connection, name and object.
  bool start() {
    QDBusConnection connection = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("watcher"));
    return connection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")) &&
           connection.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties |
                                         QDBusConnection::ExportAllSignals);
  }
  QStringList items() const {
    QMutexLocker lock(&mutex_);
    return items_;
  }

 public slots:
  void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    QMutexLocker lock(&mutex_);
    items_.append(service.startsWith(u'/') ? message.service() + service : service);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierHostRegistered();

 private:
  mutable QMutex mutex_;
  QStringList items_;
};

class TrayIconTest : public QObject {
  Q_OBJECT

 private:
  QThread watcherThread_;
  StatusNotifierWatcher* watcher_ = nullptr;

 private slots:
  void initTestCase() {
    watcherThread_.start();
    watcher_ = new StatusNotifierWatcher;
    watcher_->moveToThread(&watcherThread_);
    bool started = false;
    QMetaObject::invokeMethod(
        watcher_, [this, &started] { started = watcher_->start(); }, Qt::BlockingQueuedConnection);
    QVERIFY(started);
  }

  void cleanupTestCase() {
    QMetaObject::invokeMethod(watcher_, [this] { delete watcher_; }, Qt::BlockingQueuedConnection);
    watcherThread_.quit();
    watcherThread_.wait();
  }

  void registersTogglesAndRunsTheModelsActions() {
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    testing::ScriptedProgram program;
    program.answer(QStringLiteral("overview.out"), testing::overviewJson(true, false, false, "null"));
    QTemporaryDir directory;
    testing::DriveSetup setup;
    const QString path = program.path();
    setup.session.locateProgram = [path] { return path; };
    setup.drive.settingsFile = directory.filePath(QStringLiteral("settings.ini"));
    setup.drive.environment = QProcessEnvironment();
    QList<SaveRequest> saves;
    setup.drive.services.chooseSaveFile = [&saves](const SaveRequest& request, PanelAnswer chosen) {
      saves.append(request);
      chosen(std::nullopt);
    };
    setup.drive.services.launchAtLoginEnabled = [] { return false; };
    setup.drive.services.setLaunchAtLogin = [](bool) {
      return std::optional<QString>(QStringLiteral("no autostart folder"));
    };
    testing::DriveUnderTest model(std::move(setup));
    RecoveryModel recovery(model.session, model.drive, SecretServices{});
    BackupActions backups(model.session, model.drive.services(), recovery);
    ReleaseCheck release(model.session, model.drive, {});
    AccountModel account(model.session, model.sheets, model.drive, nullptr);
    LaunchAtLogin launchAtLogin(model.session, model.drive.services());
    AppActions actions(model.session, model.sheets, model.drive, release, account, backups, launchAtLogin);
    TrayIcon tray(model.drive, actions);
    tray.show();
    QTRY_VERIFY_WITH_TIMEOUT(!watcher_->items().isEmpty(), 20000);

    // A click on the item (its Activate method) asks for the window.
    QSignalSpy toggled(&tray, &TrayIcon::windowToggleRequested);
    const QString item = watcher_->items().constFirst();
    const QString itemService = item.section(u'/', 0, 0);
    QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
        itemService, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
        QStringLiteral("Activate"))
                                             << 0 << 0);
    QVERIFY(toggled.wait(20000));

    QStringList titles;
    for (QAction* action : tray.menu().actions()) {
      titles.append(action->text());
      // An "&" in a title is shown as itself, never taken as a mnemonic.
      QVERIFY2(QKeySequence::mnemonic(action->text()).isEmpty(), qPrintable(action->text()));
    }
    QVERIFY(titles.contains(QStringLiteral("Activity && Guardrails…")));
    QVERIFY(titles.contains(QStringLiteral("Sync Now")));
    QVERIFY(titles.contains(QStringLiteral("Open Active Box in Files")));
    const auto action = [&tray](const QString& title) {
      for (QAction* candidate : tray.menu().actions()) {
        if (candidate->text() == title) {
          return candidate;
        }
      }
      return static_cast<QAction*>(nullptr);
    };
    QCOMPARE(action(QStringLiteral("Sync Now"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));
    QSignalSpy settings(&actions, &AppActions::settingsRequested);
    action(QStringLiteral("Settings…"))->trigger();
    QCOMPARE(settings.count(), 1);
    QVERIFY(!action(QStringLiteral("Reconnect Drive"))->isEnabled());
    action(QStringLiteral("Refresh Status"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(model.drive.loaded(), 20000);
    QVERIFY(action(QStringLiteral("Reconnect Drive"))->isEnabled());
    action(QStringLiteral("Reconnect Drive"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(program.callsOf(QStringLiteral("mount")), 1, 20000);
    QSignalSpy requested(&model.sheets, &SheetRouter::mainWindowRequested);
    action(QStringLiteral("Encrypted Boxes…"))->trigger();
    QCOMPARE(requested.size(), 1);
    QCOMPARE(model.sheets.pendingSheet(), QStringLiteral("boxes"));

    // "Save Backup…" asks for the dated backup file, and waits while an
    // action runs.
    QVERIFY(titles.indexOf(QStringLiteral("Save Backup…")) + 1 == titles.indexOf(QStringLiteral("Launch at Login")));
    QTRY_VERIFY_WITH_TIMEOUT(model.session.busy().isEmpty(), 20000);
    QVERIFY(action(QStringLiteral("Save Backup…"))->isEnabled());
    action(QStringLiteral("Save Backup…"))->trigger();
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves[0].suggestedName, recovery.suggestedFileName(QStringLiteral("OltoDrive"), QStringLiteral("qlb")));
    QCOMPARE(saves[0].acceptLabel, QStringLiteral("Save Backup"));
    model.session.setBusy(QStringLiteral("Syncing…"));
    QVERIFY(!action(QStringLiteral("Save Backup…"))->isEnabled());
    model.session.setBusy(QString());
    QVERIFY(action(QStringLiteral("Save Backup…"))->isEnabled());

    // A switch that failed leaves its check mark as it was.
    action(QStringLiteral("Launch at Login"))->trigger();
    QVERIFY(!action(QStringLiteral("Launch at Login"))->isChecked());

    // The drive's error heads the menu, its breaks made spaces, and names
    // the tooltip; a long one takes lines enough to show its cause.
    QAction* errorLine = tray.menu().actions().constFirst();
    QAction* secondLine = tray.menu().actions().at(1);
    QVERIFY(!errorLine->isVisible());
    program.answer(QStringLiteral("overview.out"),
                   testing::overviewJson(true, true, true, "true", QStringLiteral("/w"),
                                         ", \"error\": \"cannot commit 'a\\nb': its name holds a line break\""));
    model.drive.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(errorLine->isVisible(), 20000);
    QCOMPARE(errorLine->text(), QStringLiteral("cannot commit 'a b': its name holds a line break"));
    QVERIFY(!errorLine->isEnabled());
    QVERIFY(!secondLine->isVisible());
    QVERIFY(tray.icon().toolTip().contains(QStringLiteral("cannot commit")));
    const QString deadMount = QStringLiteral(
        "the native mount at /home/ann/a/rather/long/path/to/OltoDrive is no longer served: the daemon serving "
        "it ended (Transport endpoint is not connected); mount it again, or unmount it");
    program.answer(QStringLiteral("overview.out"),
                   testing::overviewJson(true, false, false, "true", QStringLiteral("/w"),
                                         qPrintable(QStringLiteral(", \"error\": \"%1\"").arg(deadMount))));
    model.drive.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(secondLine->isVisible(), 20000);
    QStringList shown;
    for (QAction* line : tray.menu().actions().mid(0, 3)) {
      QVERIFY(!line->isEnabled());
      QVERIFY(QFontMetrics(tray.menu().font()).horizontalAdvance(line->text()) <= 420);
      if (line->isVisible()) {
        shown.append(line->text());
      }
    }
    QCOMPARE(shown.join(u' '), deadMount);
    program.answer(QStringLiteral("overview.out"), testing::overviewJson(true, true, true, "true"));
    model.drive.refresh();
    QTRY_VERIFY_WITH_TIMEOUT(!errorLine->isVisible(), 20000);
    QCOMPARE(tray.icon().toolTip(), QStringLiteral("Olto Drive"));

    // The menu Qt draws follows the colour scheme; the icon sits on the
    // panel's colour, not the app's, and is the same in either scheme.
    for (const bool dark : {false, true}) {
      qputenv("OLTODRIVE_COLOR_SCHEME", dark ? "dark" : "light");
      TrayIcon schemed(model.drive, actions);
      qunsetenv("OLTODRIVE_COLOR_SCHEME");
      QCOMPARE(schemed.menu().palette().color(QPalette::Window).lightness() < 128, dark);
      QCOMPARE(schemed.menu().palette().color(QPalette::WindowText).lightness() >= 128, dark);
      QCOMPARE(schemed.icon().icon().pixmap(72, 72).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
               trayIconImage(72));
    }
  }

  // A long error keeps its first line and its cause at its end whole: what
  // lies between gives way.
  void aLongErrorKeepsItsCauseWhole() {
    const QFont font = QApplication::font();
    const QString cause = QStringLiteral("No space left on device (os error 28)");
    const QString error = QStringLiteral("edits in /home/ann/") + QString(u'x').repeated(40) + u'/' +
                          QString(u'0').repeated(64) + QStringLiteral(" were not committed: ") + cause;
    const QStringList lines = wrappedLines(error, font, 180, 3);
    QCOMPARE(lines.size(), 3);
    for (const QString& line : lines) {
      QVERIFY(QFontMetrics(font).horizontalAdvance(line) <= 180);
    }
    QVERIFY2(lines.join(u' ').endsWith(cause), qPrintable(lines.join(u'|')));
    QVERIFY(lines.first().startsWith(QStringLiteral("edits in /home/ann/")));
    // What fits is shown as it is.
    QCOMPARE(wrappedLines(cause, font, 420, 3), QStringList{cause});
  }

  // The three slanted bars, middle one shifted right, on an 18-point square.
  void drawsTheThreeBarMark() {
    const QImage image = threeBarImage(72, Qt::black);
    const auto alpha = [&image](qreal x, qreal y) { return qAlpha(image.pixel(int(x * 4), int(y * 4))); };
    // Inside each bar, at its middle.
    for (const QPointF inside : {QPointF(8.1, 4.7), QPointF(11.1, 9.1), QPointF(8.1, 13.5), QPointF(2.2, 5.6)}) {
      QCOMPARE(alpha(inside.x(), inside.y()), 255);
    }
    // Between the bars, left of the shifted one, right of the outer ones, the margins.
    for (const QPointF outside : {QPointF(8.1, 6.9), QPointF(8.1, 11.2), QPointF(3.5, 9.1), QPointF(15.5, 4.7),
                                  QPointF(15.5, 13.5), QPointF(9.0, 1.5), QPointF(9.0, 16.5), QPointF(1.6, 3.8)}) {
      QCOMPARE(alpha(outside.x(), outside.y()), 0);
    }
  }

  // The tray's icon reads on a panel of any colour: some of its pixels stand
  // out from black, white and the greys between with the contrast asked of
  // graphics (3:1).
  void theTrayIconReadsOnAnyPanel() {
    const QImage icon = trayIconImage(72);
    QCOMPARE(icon.size(), QSize(72, 72));
    const auto luminance = [](const QColor& colour) {
      const auto linear = [](qreal channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
      };
      return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    for (const QColor panel : {QColor(Qt::black), QColor(0x30, 0x30, 0x30), QColor(0x80, 0x80, 0x80),
                               QColor(0xD0, 0xD0, 0xD0), QColor(Qt::white)}) {
      QImage shown(icon.size(), QImage::Format_ARGB32_Premultiplied);
      shown.fill(panel);
      QPainter(&shown).drawImage(0, 0, icon);
      const qreal background = luminance(panel);
      qreal best = 1;
      for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
          const qreal pixel = luminance(shown.pixelColor(x, y));
          best = std::max(best, (std::max(pixel, background) + 0.05) / (std::min(pixel, background) + 0.05));
        }
      }
      QVERIFY2(best >= 3, qPrintable(panel.name() + QStringLiteral(": ") + QString::number(best)));
    }
  }
};

}  // namespace olto_app::platform

QTEST_MAIN(olto_app::platform::TrayIconTest)
#include "tray_icon_test.moc"
