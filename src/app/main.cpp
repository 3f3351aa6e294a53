#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QQmlApplicationEngine>
#include <QPointer>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>

#include "model/app_models.hpp"
#include "model/drive/drive_model.hpp"
#include "model/drive/drive_paths.hpp"
#include "model/release_check.hpp"
#include "model/session/command_session.hpp"
#include "model/session/sheet_router.hpp"
#include "platform/app_identity.hpp"
#include "platform/autostart.hpp"
#include "platform/desktop_notifier.hpp"
#include "platform/desktop_opener.hpp"
#include "platform/file_dialogs.hpp"
#include "platform/file_manager.hpp"
#include "platform/folder_opener.hpp"
#include "platform/network_monitor.hpp"
#include "platform/portal_file_chooser.hpp"
#include "platform/secret_clipboard.hpp"
#include "platform/secret_file.hpp"
#include "platform/session_service.hpp"
#include "platform/terminal_launcher.hpp"
#include "platform/tray_icon.hpp"
#include "qml/app_model_types.hpp"
#include "qml/frame_report.hpp"
#include "qml/main_window.hpp"
#include "qml/render_loop.hpp"
#include "qml/software_drawing.hpp"

Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

namespace {

using namespace olto_app;

void raise(QQuickWindow* window) {
  window->show();
  window->raise();
  window->requestActivate();
}

}  // namespace

int main(int argc, char* argv[]) {
  // A buffer of a megabyte or more (a log read whole, its parser's tape) is
  // given back to the system when freed; by default the threshold rises
  // with the first such buffer freed, and the next ones stay in the heap.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  drawWindowsWithOneContext();
  drawInSoftwareWithoutAGpu();
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("OltoDrive"));
  QApplication::setApplicationName(QStringLiteral("OltoDrive"));
  QApplication::setApplicationDisplayName(platform::kAppName);
  QApplication::setDesktopFileName(platform::kAppId);

  // "--sync-now" (the desktop entry's action) asks for a sync; a second
  // start hands its request to the running instance and ends.
  const bool syncNow = QApplication::arguments().contains(QStringLiteral("--sync-now"));
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && bus.interface()->isServiceRegistered(platform::kAppId) &&
      platform::SessionService::callRunningInstance(bus, syncNow ? QStringLiteral("SyncNow")
                                                                 : QStringLiteral("Activate"))) {
    return 0;
  }

  const platform::DesktopNotifier notifier(bus);
  const platform::Autostart autostart(QApplication::applicationFilePath());
  DriveModelOptions options;
  options.services.notify = [&notifier](const DesktopNotification& notification) { notifier.post(notification); };
  options.services.openFolder = platform::openFolder;
  options.services.openTerminal = [](const QString& commandLine, std::function<void(bool)> answer) {
    platform::openTerminal(commandLine, std::move(answer));
  };
  platform::SecretClipboard clipboard;
  options.services.openFile = platform::openTextDocument;
  options.services.revealFile = [&bus](const QString& file) {
    return platform::revealInFileManager(bus, file, [](const QString& folder) { return platform::openFolder(folder, {}); });
  };
  options.services.launchAtLoginEnabled = [&autostart] { return autostart.enabled(); };
  options.services.setLaunchAtLogin = [&autostart](bool enable) { return autostart.setEnabled(enable); };
  // The main window, once the engine below has made it.
  QPointer<QQuickWindow> madeWindow;
  // The panels need the window, which the engine makes below.
  std::unique_ptr<platform::FileDialogs> fileDialogs;
  // The desktop's own chooser where the session has one, else the app's panel.
  platform::PortalFileChooser portalChooser(bus);
  options.services.chooseSaveFile = [&fileDialogs, &portalChooser](const SaveRequest& request, PanelAnswer chosen) {
    if (!fileDialogs) {
      chosen(std::nullopt);
      return;
    }
    QWindow* asking = fileDialogs->askingWindow();
    portalChooser.chooseSaveFile(request, platform::portalWindowHandle(asking), chosen, [&fileDialogs, request, chosen] {
      if (fileDialogs) {
        fileDialogs->chooseSaveFile(request, chosen);
      } else {
        chosen(std::nullopt);
      }
    });
  };
  options.services.chooseFolder = [&fileDialogs, &portalChooser](const FolderRequest& request, PanelAnswer chosen) {
    if (!fileDialogs) {
      chosen(std::nullopt);
      return;
    }
    QWindow* asking = fileDialogs->askingWindow();
    portalChooser.chooseFolder(request, platform::portalWindowHandle(asking), chosen, [&fileDialogs, request, chosen] {
      if (fileDialogs) {
        fileDialogs->chooseFolder(request, chosen);
      } else {
        chosen(std::nullopt);
      }
    });
  };
  options.awaitFirstFrame = true;
  CommandSessionOptions sessionOptions;
  sessionOptions.copyText = [&clipboard](const QString& text) { clipboard.copy(text, false); };
  CommandSession session(std::move(sessionOptions));
  SheetRouter sheets([&madeWindow] { return madeWindow && madeWindow->isVisible(); });
  DriveModel model(session, std::move(options));

  platform::SessionService service(model, bus);
  if (!service.registerOnBus()) {
    return platform::SessionService::callRunningInstance(bus, QStringLiteral("Activate")) ? 0 : 1;
  }
  if (syncNow) {
    // Once the first overview says whether the drive can sync.
    QObject::connect(&model, &DriveModel::loadedChanged, &model, &DriveModel::syncFromService,
                     Qt::SingleShotConnection);
  }
  platform::watchNetwork(model);

  // Addresses reach the browser only after the models' https checks.
  AppModelServices services;
  services.openUrl = platform::openWithDesktop;
  services.releaseHost = ReleaseCheck::releaseHostFrom(qEnvironmentVariable("OLTO_DRIVE_UPDATE_URL"));
  services.secrets.copySecret = [&clipboard](const QString& text) { clipboard.copy(text, true); };
  services.secrets.saveSecret = platform::writeSecretFile;
  AppModels models(session, sheets, model, std::move(services));
  provideToQml(models);
  // The first overview's command runs while the window's files load.
  models.start();
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  std::unique_ptr<QQuickWindow> mainWindow;
  std::unique_ptr<platform::TrayIcon> tray;
  makeMainWindow(engine, model, [&](std::unique_ptr<QQuickWindow> made) {
    if (!made) {
      QCoreApplication::exit(1);
      return;
    }
    mainWindow = std::move(made);
    QQuickWindow* window = mainWindow.get();
    reportFramesWhenAsked(*window, model, sheets, models.history);
    madeWindow = window;
    window->setProperty("defaultWorkspacePath", defaultDrivePaths(QDir::homePath()).workspacePath);
    fileDialogs = std::make_unique<platform::FileDialogs>(engine, window, filePanelSource());
    QObject::connect(&service, &platform::SessionService::activationRequested, window, [window] { raise(window); });
    // A waiting sheet opens once the window system made the window the
    // active one: raised after it, the window would cover the sheet.
    const auto openWaitingSheet = [window, &sheets] {
      if (!sheets.pendingSheet().isEmpty()) {
        runWhenActive(*window, [&sheets] { sheets.consumePendingSheetIfNeeded(); });
      }
    };
    QObject::connect(&sheets, &SheetRouter::mainWindowRequested, window, [window, openWaitingSheet] {
      raise(window);
      openWaitingSheet();
    });
    openWaitingSheet();
    // The window operations of the app's actions, wherever they were chosen.
    QObject::connect(&models.actions, &AppActions::windowRequested, window, [window, &models](WindowAction then) {
      raise(window);
      runWhenActive(*window, [&models, then] { models.actions.trigger(then); });
    });
    QObject::connect(&models.actions, &AppActions::settingsRequested, window,
                     [window] { QMetaObject::invokeMethod(window, "settingsRequested"); });
    QObject::connect(&models.actions, &AppActions::quitRequested, &application, &QApplication::quit);

    // With a tray host, closing the window keeps the app in the tray; the
    // host is asked once the overview is on screen.
    model.afterOverviewShown([&, window] {
      if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
      }
      tray = std::make_unique<platform::TrayIcon>(model, models.actions);
      QObject::connect(tray.get(), &platform::TrayIcon::windowToggleRequested, window, [window] {
        if (window->isVisible()) {
          window->hide();
        } else {
          raise(window);
        }
      });
      QApplication::setQuitOnLastWindowClosed(false);
      tray->show();
    });
  });

  return QApplication::exec();
}
