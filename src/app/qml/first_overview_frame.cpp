#include "first_overview_frame.hpp"

#include <chrono>
#include <memory>

#include <QQuickWindow>
#include <QTimer>

#include "model/drive/drive_model.hpp"

namespace olto_app {

namespace {

constexpr std::chrono::seconds kUndrawnWindowWait{1};

}  // namespace

void reportFirstOverviewFrame(QQuickWindow& window, DriveModel& model) {
  auto frames = std::make_shared<QMetaObject::Connection>();
  // The render thread may send frameSwapped: the model's thread answers it.
  *frames = QObject::connect(&window, &QQuickWindow::frameSwapped, &model, [&model, frames] {
    if (model.loaded()) {
      QObject::disconnect(*frames);
      // Where the GUI thread renders, the loads wait until everyone was told of the swap.
      QMetaObject::invokeMethod(&model, &DriveModel::overviewShown, Qt::QueuedConnection);
    }
  });
  QObject::connect(
      &model, &DriveModel::loadedChanged, &model,
      [&model] { QTimer::singleShot(kUndrawnWindowWait, &model, [&model] { model.overviewShown(); }); },
      Qt::SingleShotConnection);
}

}  // namespace olto_app
