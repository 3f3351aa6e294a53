/*
 * Maps an overview and the busy flag to the one action the drive button offers: the checks run in
 * order and the first match decides. Reconnecting follows that same choice, while syncing needs
 * only an idle app and a linked folder.
 */
#include "model/drive/drive_button.hpp"

namespace olto_app {

DriveAction driveAction(const std::optional<records::Overview>& overview, bool busy) {
  if (busy) {
    return DriveAction::None;
  }
  // Setup is safe to run blind: it never remakes a workspace.
  if (!overview) {
    return DriveAction::Setup;
  }
  if (overview->mount.native) {
    return DriveAction::Unmount;
  }
  if (overview->mount.linked) {
    return DriveAction::Detach;
  }
  // An unset native_ready counts as false and leaves the decision to the workspace checks below.
  if (overview->mount.native_ready.value_or(false)) {
    return overview->authorized ? DriveAction::Mount : DriveAction::None;
  }
  if (!overview->workspace_exists) {
    return DriveAction::Setup;
  }
  if (!overview->authorized) {
    return DriveAction::None;
  }
  return DriveAction::Mount;
}

bool canSync(const std::optional<records::Overview>& overview, bool busy) {
  return !busy && overview && overview->mount.linked;
}

bool canReconnect(const std::optional<records::Overview>& overview, bool busy) {
  return driveAction(overview, busy) == DriveAction::Mount;
}

}  // namespace olto_app
