#include "main_window.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include "first_overview_frame.hpp"
#include "platform/color_scheme.hpp"

namespace olto_app {

void makeMainWindow(QQmlEngine& engine, DriveModel& model,
                    std::function<void(std::unique_ptr<QQuickWindow>)> made) {
  auto* component = new QQmlComponent(&engine, QUrl(QStringLiteral("qrc:/qt/qml/OltoDrive/Main.qml")),
                                      QQmlComponent::Asynchronous, &engine);
  // The desktop answers while the imports load on the loader's thread.
  ColorScheme::askEarly();
  auto finish = [component, &model, made = std::move(made)] {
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

}  // namespace olto_app
