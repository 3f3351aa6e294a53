#pragma once

// The arms that read or maintain a workspace through its daemon, and the one
// that is the daemon. Each sends one request and answers what it prints.

#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"

namespace olto_drive {

ArmResult arm(RunContext& context, cli::Commands::Status command);
ArmResult arm(RunContext& context, cli::Commands::Capabilities command);
ArmResult arm(RunContext& context, cli::Commands::Ls command);
ArmResult arm(RunContext& context, cli::Commands::Cat command);
ArmResult arm(RunContext& context, cli::Commands::Log command);
ArmResult arm(RunContext& context, cli::Commands::Handoffs command);
ArmResult arm(RunContext& context, cli::Commands::Handoff command);
ArmResult arm(RunContext& context, cli::Commands::Checkout command);
ArmResult arm(RunContext& context, cli::Commands::Backup command);
ArmResult arm(RunContext& context, cli::Commands::Export command);
ArmResult arm(RunContext& context, cli::Commands::Undo command);
ArmResult arm(RunContext& context, cli::Commands::Doctor command);
ArmResult arm(RunContext& context, cli::Commands::Gc command);
ArmResult arm(RunContext& context, cli::Commands::Recall command);
ArmResult arm(RunContext& context, cli::Commands::Shutdown command);
// A folder kept as a synchronized plaintext copy or a native mount, and the
// first-run `setup` of a native drive (mounts.cpp).
ArmResult arm(RunContext& context, cli::Commands::Mount command);
ArmResult arm(RunContext& context, cli::Commands::Sync command);
ArmResult arm(RunContext& context, cli::Commands::Unmount command);
ArmResult arm(RunContext& context, cli::Commands::Setup command);
// Serves the workspace until the daemon stops; prints nothing.
ArmResult arm(RunContext& context, cli::Commands::Daemon command);

}  // namespace olto_drive
