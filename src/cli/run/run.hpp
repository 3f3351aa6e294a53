#pragma once

#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"

namespace olto_drive {

// Runs one parsed command: resolves the workspace directory, reads the
// passphrase when asked to, builds the daemon client and runs the command's
// arm. Answers the document to print (empty when the arm prints nothing) or
// the error whose message is the line to print. The passphrase is wiped
// before it returns, on every path.
ArmResult run(cli::Cli cli);

}  // namespace olto_drive
