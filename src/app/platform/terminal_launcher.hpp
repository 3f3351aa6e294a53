#pragma once

#include <QString>

namespace olto_app::platform {

// Runs a shell command line in a new terminal window; false when no
// terminal could be started.
bool openTerminal(const QString& commandLine);

}  // namespace olto_app::platform
