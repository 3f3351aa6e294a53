#pragma once

// The arms that read the local disk and the drive's state in the command's
// own process: `disk`, `speed` and `overview`.

#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"

namespace olto_drive {

ArmResult arm(RunContext& context, cli::Commands::Disk command);
ArmResult arm(RunContext& context, cli::Commands::Speed command);
ArmResult arm(RunContext& context, cli::Commands::Overview command);

}  // namespace olto_drive
