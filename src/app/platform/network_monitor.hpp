#pragma once

#include <QObject>

namespace olto_app {
class DriveModel;
}

namespace olto_app::platform {

// Feeds the model's `online` from QNetworkInformation; without a backend,
// or while the state is unknown, the app counts as online.
void watchNetwork(DriveModel& model);

}  // namespace olto_app::platform
