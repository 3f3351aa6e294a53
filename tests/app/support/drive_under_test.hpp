#pragma once

#include <functional>
#include <utility>

#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"
#include "model/session/sheet_router.hpp"

namespace olto_app::testing {

// What a test sets up the drive with: the command session's options, the
// drive's own, and whether the main window counts as shown.
struct DriveSetup {
  CommandSessionOptions session;
  DriveModelOptions drive;
  std::function<bool()> mainWindowShown;
};

// A drive model with the command session and the sheet router it works
// through, wired as the app wires them.
struct DriveUnderTest {
  explicit DriveUnderTest(DriveSetup setup)
      : session(std::move(setup.session)),
        sheets(std::move(setup.mainWindowShown)),
        drive(session, std::move(setup.drive)) {}

  CommandSession session;
  SheetRouter sheets;
  DriveModel drive;
};

}  // namespace olto_app::testing
