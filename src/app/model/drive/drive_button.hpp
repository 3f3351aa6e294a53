#pragma once

#include <optional>

#include "records/overview.hpp"

namespace olto_app {

// What the main drive button does for the current state.
enum class DriveAction {
  None,     // nothing to do yet: an action running, or locked
  Setup,    // first run, or no overview yet: set up (or reconnect) the drive
  Mount,    // the drive folder of an open workspace is not mounted
  Unmount,  // the drive folder is mounted
  Detach,   // the drive folder is a synchronized folder: detach it
};

// The decision: never a native mount over a synchronized folder (it must
// fail: the folder is not empty).
DriveAction driveAction(const std::optional<records::Overview>& overview, bool busy);

// "Sync Now": a loaded overview whose drive is a synchronized folder, while
// no action runs.
bool canSync(const std::optional<records::Overview>& overview, bool busy);

// "Reconnect Drive" only mounts: enabled while a loaded workspace's drive is
// not mounted and not a synchronized folder.
bool canReconnect(const std::optional<records::Overview>& overview, bool busy);

}  // namespace olto_app
