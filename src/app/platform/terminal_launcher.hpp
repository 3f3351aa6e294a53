#pragma once

#include <QString>
#include <QStringList>

namespace olto_app::platform {

// The terminals tried, in order, each with the words that make it run a
// command: the Debian alternative first, then common ones.
QStringList terminalCandidates();

// Runs a shell command line in a new terminal window; false when no
// terminal could be started.
bool openTerminal(const QString& commandLine);

}  // namespace olto_app::platform
