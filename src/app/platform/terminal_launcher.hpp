#pragma once

#include <chrono>
#include <functional>

#include <QString>

namespace olto_app::platform {

// How long a terminal may take to run the command before it counts as not
// opened: a loaded desktop can take seconds to show a window.
inline constexpr std::chrono::milliseconds kTerminalPatience{15000};

// Runs a shell command line in a new terminal window and returns at once.
// `opened` is called once: true when the command has started in a
// terminal, false when none ran it (none could start, each ended without
// running it, or none did within `patience`). A terminal that ends at once
// with success may have handed the command to a terminal server, so only
// the command's own start counts.
void openTerminal(const QString& commandLine, std::function<void(bool opened)> opened,
                  std::chrono::milliseconds patience = kTerminalPatience);

}  // namespace olto_app::platform
