#include "platform/network_monitor.hpp"

#include <QNetworkInformation>

#include "model/drive/drive_model.hpp"

namespace olto_app::platform {

void watchNetwork(DriveModel& model) {
  if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    return;
  }
  QNetworkInformation* information = QNetworkInformation::instance();
  const auto apply = [&model](QNetworkInformation::Reachability reachability) {
    model.setOnline(reachability != QNetworkInformation::Reachability::Disconnected);
  };
  QObject::connect(information, &QNetworkInformation::reachabilityChanged, &model, apply);
  apply(information->reachability());
}

}  // namespace olto_app::platform
