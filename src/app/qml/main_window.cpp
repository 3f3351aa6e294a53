#include "main_window.hpp"

#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QUrl>

#include "first_overview_frame.hpp"
#include "model/drive/drive_model.hpp"
#include "platform/color_scheme.hpp"
#include "start_fonts.hpp"

namespace olto_app {

namespace {

constexpr auto kWindowFontsKey = "windowFonts";

}  // namespace

void makeMainWindow(QQmlEngine& engine, DriveModel& model,
                    std::function<void(std::unique_ptr<QQuickWindow>)> made) {
  auto* component = new QQmlComponent(&engine, QUrl(QStringLiteral("qrc:/qt/qml/OltoDrive/Main.qml")),
                                      QQmlComponent::Asynchronous, &engine);
  // The desktop answers while the imports load on the loader's thread.
  ColorScheme::askEarly();
  // Reading the font database (fontconfig's configuration and the installed
  // fonts) is the largest part of laying out the first texts; it is done once
  // per process and may be done on any thread, so it runs beside the imports.
  // Then the fonts of the window's texts at the last start load on this
  // thread, whose font engines the texts will use.
  auto fonts = std::make_shared<std::jthread>([remembered = model.settings().value(kWindowFontsKey).toStringList()] {
    QFontDatabase::families();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [remembered] { loadFonts(remembered); }, Qt::QueuedConnection);
  });
  auto finish = [component, &model, made = std::move(made), fonts] {
    fonts->join();
    component->deleteLater();
    std::unique_ptr<QObject> root{component->isReady() ? component->create() : nullptr};
    std::unique_ptr<QQuickWindow> window{qobject_cast<QQuickWindow*>(root.get())};
    if (!window) {
      for (const QQmlError& error : component->errors()) {
        qWarning().noquote() << error.toString();
      }
      made(nullptr);
      return;
    }
    root.release();
    reportFirstOverviewFrame(*window, model);
    // The next start loads these while its window's files load.
    const QStringList fonts = windowFonts(*window);
    if (model.settings().value(kWindowFontsKey).toStringList() != fonts) {
      model.settings().setValue(kWindowFontsKey, fonts);
    }
    made(std::move(window));
  };
  // `made` always runs from the event loop, where it may end it.
  if (!component->isLoading()) {
    QMetaObject::invokeMethod(component, std::move(finish), Qt::QueuedConnection);
    return;
  }
  QObject::connect(component, &QQmlComponent::statusChanged, component, std::move(finish),
                   Qt::SingleShotConnection);
}

void runWhenActive(QWindow& window, std::function<void()> action) {
  if (window.isActive()) {
    action();
    return;
  }
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = QObject::connect(&window, &QWindow::activeChanged, &window, [&window, action = std::move(action), once] {
    if (window.isActive()) {
      const std::function<void()> run = action;
      QObject::disconnect(*once);
      run();
    }
  });
}

QUrl filePanelSource() { return QUrl(QStringLiteral("qrc:/qt/qml/OltoDrive/platform/FilePanel.qml")); }

}  // namespace olto_app
