#pragma once

// The arms of the hosted service: the account, the workspace's hosted drive
// and the release check. They run in the command's own process.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"
#include "hosted/account/session_store.hpp"

namespace olto_drive {

ArmResult run_account(RunContext& context, cli::Commands::Account command);
ArmResult run_hosted(RunContext& context, cli::Commands::Hosted command);
ArmResult run_release(RunContext& context, cli::Commands::Release command);

// This user's account: "~/.config/olto-drive" and the credential store in use.
quenlatch_daemon::account::AccountStore account_store();

// The numeric parts of a version text after any leading "v"s; none when it is not one.
std::optional<std::vector<std::uint64_t>> version_parts(std::string_view version);
// Whether `latest` is a later version than this program's.
bool newer_version(std::string_view latest);

}  // namespace olto_drive
