#pragma once

class QQuickWindow;

namespace olto_app {

class DriveModel;

// Tells the model once the window has drawn a frame after the first overview
// was loaded, so the loads that frame does not need start then. A window that
// draws nothing (hidden at start) holds them back for a second at most.
void reportFirstOverviewFrame(QQuickWindow& window, DriveModel& model);

}  // namespace olto_app
