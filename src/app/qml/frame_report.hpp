#pragma once

#include <functional>

class QQuickWindow;

namespace olto_app {

class DriveModel;
class HistoryModel;
class SheetRouter;

// With OLTODRIVE_REPORT_FRAMES set, prints "frame overview" on standard
// output once the first frame showing the overview is out, and "frame
// activity" once the activity sheet has drawn the history it asked for:
// the points an outside observer (the benchmarks) times the app by.
// Without it, nothing is connected.
void reportFramesWhenAsked(QQuickWindow& window, DriveModel& model, const SheetRouter& sheets, HistoryModel& history);
// The same points, handed to `report` as they come.
void reportFrames(QQuickWindow& window, DriveModel& model, const SheetRouter& sheets, HistoryModel& history,
                  std::function<void(const char*)> report);

}  // namespace olto_app
