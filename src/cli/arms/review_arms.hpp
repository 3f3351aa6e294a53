#pragma once

// The arms of changes that are not applied at once: staging a checkout's
// edits, publishing a checkout or a staged candidate, listing, inspecting
// and discarding conflicts, and resolving one by a merged commit.

#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"

namespace olto_drive {

ArmResult arm(RunContext& context, cli::Commands::Stage command);
ArmResult arm(RunContext& context, cli::Commands::Publish command);
ArmResult arm(RunContext& context, cli::Commands::Conflicts command);
ArmResult arm(RunContext& context, cli::Commands::Resolve command);

}  // namespace olto_drive
