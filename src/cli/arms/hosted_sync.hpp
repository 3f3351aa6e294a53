#pragma once

// The `hosted sync`, `push` and `pull` arms (called by `run_hosted`): the hosted sync engine run once
// in the command's own process, its report printed.

#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"

namespace olto_drive {

ArmResult run_hosted_sync(RunContext& context, cli::HostedAction::Sync command);
ArmResult run_hosted_push(RunContext& context, cli::HostedAction::Push command);
ArmResult run_hosted_pull(RunContext& context, cli::HostedAction::Pull command);

}  // namespace olto_drive
