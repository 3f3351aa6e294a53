#include "support/stand_in_types.hpp"

#include <QtQml/qqml.h>

#include "support/stand_in_account.hpp"
#include "support/stand_in_boxes.hpp"
#include "support/stand_in_conflicts.hpp"
#include "support/stand_in_drive.hpp"
#include "support/stand_in_handoffs.hpp"
#include "support/stand_in_history.hpp"
#include "support/stand_in_launch_at_login.hpp"
#include "support/stand_in_panels.hpp"
#include "support/stand_in_recall.hpp"
#include "support/stand_in_release.hpp"

namespace olto_app::testing {

// The QML engine creates these objects itself, so each class needs a constructor callable without
// arguments. StandInRecovery takes a DriveModel reference and therefore cannot be added here in
// the same way.
void registerStandInTypes() {
  constexpr const char* kModule = "OltoDriveTest";
  qmlRegisterType<StandInConflicts>(kModule, 1, 0, "StandInConflicts");
  qmlRegisterType<StandInDrive>(kModule, 1, 0, "StandInDrive");
  qmlRegisterType<StandInBoxes>(kModule, 1, 0, "StandInBoxes");
  qmlRegisterType<StandInAccount>(kModule, 1, 0, "StandInAccount");
  qmlRegisterType<StandInHandoffs>(kModule, 1, 0, "StandInHandoffs");
  qmlRegisterType<StandInHistory>(kModule, 1, 0, "StandInHistory");
  qmlRegisterType<StandInRelease>(kModule, 1, 0, "StandInRelease");
  qmlRegisterType<StandInLaunchAtLogin>(kModule, 1, 0, "StandInLaunchAtLogin");
  qmlRegisterType<StandInPanels>(kModule, 1, 0, "StandInPanels");
  qmlRegisterType<StandInRecall>(kModule, 1, 0, "StandInRecall");
}

}  // namespace olto_app::testing
