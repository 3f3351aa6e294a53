#pragma once

// The arms that read the local disk and the drive's state in the command's
// own process: `disk` and `speed`.

#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"

namespace olto_drive {

ArmResult arm(RunContext& context, cli::Commands::Disk command);
ArmResult arm(RunContext& context, cli::Commands::Speed command);

}  // namespace olto_drive
