#pragma once

// The arms of the hosted service: the account, the workspace's hosted drive
// and the release check. They run in the command's own process.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"
#include <nlohmann/json.hpp>

#include "hosted/account/session_store.hpp"
#include "hosted/remote/hosted_config.hpp"

namespace olto_drive {

ArmResult run_account(RunContext& context, cli::Commands::Account command);
ArmResult run_hosted(RunContext& context, cli::Commands::Hosted command);
ArmResult run_release(RunContext& context, cli::Commands::Release command);

// Writes "hosted-drive.json" into the workspace directory (nothing is sent to
// the service) and answers what the connect commands print of it.
quenlatch_protocol::Result<nlohmann::json> save_hosted_connection(
    const std::filesystem::path& workspace, const quenlatch_daemon::remote::HostedDriveConfig& config);

// This user's account: "~/.config/olto-drive" and the credential store in use.
quenlatch_daemon::account::AccountStore account_store();

// The numeric parts of a version text after any leading "v"s; none when it is not one.
std::optional<std::vector<std::uint64_t>> version_parts(std::string_view version);
// Whether `latest` is a later version than this program's.
bool newer_version(std::string_view latest);

}  // namespace olto_drive
