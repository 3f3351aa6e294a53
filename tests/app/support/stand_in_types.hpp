#pragma once

namespace olto_app::testing {

// Registers the stand-in models the screens' tests and shots make from QML
// in their OltoDriveTest module.
void registerStandInTypes();

}  // namespace olto_app::testing
