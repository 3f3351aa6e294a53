#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/arms/account_arms.hpp"
#include "cli/run/output.hpp"
#include "crypto/secure.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"
#include "store/sqlite/workspace.hpp"

namespace olto_drive {

namespace json = quenlatch_protocol::json;
using quenlatch_store::sqlite::Workspace;

namespace {

constexpr std::string_view kKeyWarning =
    "0600-file protects against other OS users, not root, the same account, or disk theft. "
    "Back up with an independent recovery credential.";

}  // namespace

ArmResult run_init(RunContext& context, cli::Commands::Init command) {
    // The store wipes the copy it is handed; the moved-from string may still
    // hold short secrets in its inline buffer, so that is wiped here.
    std::optional<std::string> passphrase;
    if (context.passphrase) passphrase.emplace(context.passphrase->view());
    auto created = Workspace::create(context.workspace, command.key_provider, std::move(passphrase));
    if (passphrase) quenlatch_crypto::wipe(*passphrase);
    if (!created) return quenlatch_protocol::fail(shown(created.error()));

    const auto status = created->status();
    if (!status) return quenlatch_protocol::fail(shown(status.error()));
    nlohmann::json printed = nlohmann::json::object();
    printed["status"] = json::to_value(*status);
    printed["warning"] = kKeyWarning;
    return print_object(printed);
}

}  // namespace olto_drive
