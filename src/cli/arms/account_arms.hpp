#pragma once

// The arms that create a workspace, keep the local owner's credential,
// manage grants and recovery keys; each opens what it needs in the command's
// own process.

#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"

namespace olto_drive {

ArmResult run_init(RunContext& context, cli::Commands::Init command);
ArmResult run_auth(RunContext& context, cli::Commands::Auth command);
ArmResult run_grants(RunContext& context, cli::Commands::Grants command);
ArmResult run_recovery(RunContext& context, cli::Commands::Recovery command);
ArmResult run_restore(RunContext& context, cli::Commands::Restore command);
ArmResult run_cloud(RunContext& context, cli::Commands::Cloud command);

}  // namespace olto_drive
