// The drive window's shortcuts, pressed as keys on the real window against
// the real olto-drive: each still does its work after the app has run
// commands (the drive's creation, a sync) that flipped the actions' states.

#include <chrono>
#include <memory>

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

#include "model/app_models.hpp"
#include "qml/app_model_types.hpp"
#include "qml/main_window.hpp"
#include "support/private_home.hpp"

Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

namespace olto_app {

class MainWindowShortcutsTest : public QObject {
  Q_OBJECT

  QTemporaryDir root_;
  QString home_;
  std::unique_ptr<testing::DriveUnderTest> drive_;
  std::unique_ptr<AppModels> models_;
  std::unique_ptr<QQmlApplicationEngine> engine_;
  std::unique_ptr<QQuickWindow> window_;

  bool idle() const { return drive_->session.idle(); }

  // The window in front with no sheet over it, as a user returns to it.
  bool windowInFront() {
    drive_->sheets.setActiveSheet({});
    window_->requestActivate();
    return QTest::qWaitForWindowActive(window_.get());
  }

  static QWindow* settingsWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      if (window->objectName() == QStringLiteral("settingsWindow")) {
        return window;
      }
    }
    return nullptr;
  }

  // Presses `keys` on the window once it is in front and idle.
  void press(const QKeySequence& keys) {
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 60000);
    QVERIFY(windowInFront());
    QTest::keySequence(window_.get(), keys);
  }

 private slots:
  void initTestCase() {
    home_ = testing::enterPrivateHome(root_);
    QVERIFY(!home_.isEmpty());
    testing::DriveSetup setup = testing::realDriveOptions(root_, home_);
    // Only the keys pressed refresh the overview.
    setup.drive.refreshInterval = std::chrono::hours(1);
    drive_ = std::make_unique<testing::DriveUnderTest>(std::move(setup));
    models_ = std::make_unique<AppModels>(drive_->session, drive_->sheets, drive_->drive, AppModelServices{});
    provideToQml(*models_);
    models_->start();
    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    bool made = false;
    makeMainWindow(*engine_, drive_->drive, [this, &made](std::unique_ptr<QQuickWindow> window) {
      window_ = std::move(window);
      made = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(made, 60000);
    QVERIFY(window_);
    QObject::connect(&models_->actions, &AppActions::settingsRequested, window_.get(),
                     [this] { QMetaObject::invokeMethod(window_.get(), "settingsRequested"); });

    // The app's first command makes the drive; a sync follows once it is linked.
    QTRY_VERIFY_WITH_TIMEOUT(drive_->drive.loaded() && idle(), 60000);
    drive_->drive.createDrive();
    QVERIFY(!idle());
    QTRY_VERIFY_WITH_TIMEOUT(idle() && drive_->drive.overviewRecord() && drive_->drive.overviewRecord()->mount.linked,
                             120000);
    drive_->drive.sync();
    QTRY_VERIFY_WITH_TIMEOUT(idle(), 60000);
  }

  void cleanupTestCase() {
    window_.reset();
    engine_.reset();
    models_.reset();
    drive_.reset();
    testing::stopDaemonsIn(home_);
  }

  void theSheetsOpenFromTheirKeys_data() {
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("Ctrl+K") << QKeySequence(QStringLiteral("Ctrl+K")) << QStringLiteral("recall");
    QTest::newRow("Ctrl+B") << QKeySequence(QStringLiteral("Ctrl+B")) << QStringLiteral("boxes");
    QTest::newRow("Ctrl+Shift+A") << QKeySequence(QStringLiteral("Ctrl+Shift+A")) << QStringLiteral("agents");
  }

  void theSheetsOpenFromTheirKeys() {
    QFETCH(QKeySequence, keys);
    QFETCH(QString, sheet);
    press(keys);
    QTRY_COMPARE_WITH_TIMEOUT(drive_->sheets.activeSheet(), sheet, 10000);
  }

  void ctrlShiftRRefreshes() {
    QSignalSpy refreshed(&drive_->drive, &DriveModel::workspaceRefreshed);
    press(QKeySequence(QStringLiteral("Ctrl+Shift+R")));
    QTRY_VERIFY_WITH_TIMEOUT(!refreshed.isEmpty(), 30000);
  }

  void ctrlRSyncs() {
    press(QKeySequence(QStringLiteral("Ctrl+R")));
    QCOMPARE(drive_->session.busy(), QStringLiteral("Syncing…"));
  }

  void ctrlCommaOpensSettings() {
    press(QKeySequence(QStringLiteral("Ctrl+,")));
    QTRY_VERIFY_WITH_TIMEOUT(settingsWindow() && settingsWindow()->isVisible(), 10000);
    settingsWindow()->close();
  }

  void ctrlQQuits() {
    QSignalSpy quit(&models_->actions, &AppActions::quitRequested);
    press(QKeySequence(QStringLiteral("Ctrl+Q")));
    QCOMPARE(quit.count(), 1);
  }
};

}  // namespace olto_app

QTEST_MAIN(olto_app::MainWindowShortcutsTest)

#include "main_window_shortcuts_test.moc"
