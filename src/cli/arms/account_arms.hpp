#pragma once

// The arms that create a workspace, keep the local owner's credential,
// manage grants and recovery keys; each opens what it needs in the command's
// own process.

#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"
#include "store/cloud/publish.hpp"

namespace olto_drive {

ArmResult run_init(RunContext& context, cli::Commands::Init command);
ArmResult run_auth(RunContext& context, cli::Commands::Auth command);
ArmResult run_grants(RunContext& context, cli::Commands::Grants command);
ArmResult run_recovery(RunContext& context, cli::Commands::Recovery command);
ArmResult run_restore(RunContext& context, cli::Commands::Restore command);
ArmResult run_cloud(RunContext& context, cli::Commands::Cloud command);

// `sync`'s cloud step: the snapshot published when "r2.json" is a regular
// file and bucket credentials are stored; nothing otherwise.
quenlatch_protocol::Result<std::optional<quenlatch_store::cloud::SyncReport>> publish_when_configured(
    const RunContext& context);

}  // namespace olto_drive
