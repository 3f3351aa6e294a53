#include <optional>
#include <variant>

#include <nlohmann/json.hpp>

#include "cli/arms/account_arms.hpp"
#include "cli/run/output.hpp"
#include "daemon/auth/auth_store.hpp"

namespace olto_drive {

using quenlatch_daemon::auth::AuthStore;

namespace {

nlohmann::json report(bool authorized, const AuthStore& store) {
    nlohmann::json printed = nlohmann::json::object();
    printed["authorized"] = authorized;
    printed["provider"] = quenlatch_daemon::auth::credential_store_name(store.store());
    return printed;
}

// Whether the daemon would admit a client of this command: a given passphrase
// must equal the stored credential (being long enough is not enough); without
// one, a stored credential must be readable.
bool admitted(const AuthStore& store, const std::optional<quenlatch_daemon::SecretText>& passphrase) {
    if (!passphrase) return store.is_authenticated();
    return store.authorize_presented(passphrase->copy()).has_value();
}

}  // namespace

ArmResult run_auth(RunContext& context, cli::Commands::Auth command) {
    std::optional<quenlatch_daemon::SecretText> passphrase;
    if (context.passphrase) passphrase = context.passphrase->copy();
    // The store's own copy is wiped when it is dropped at the end of the command.
    const AuthStore store(std::move(passphrase));

    if (std::holds_alternative<cli::AuthAction::Login>(command.action.action)) {
        if (auto stored = store.login(); !stored) return quenlatch_protocol::fail(shown(stored.error()));
        return print_object(report(true, store));
    }
    if (std::holds_alternative<cli::AuthAction::Logout>(command.action.action)) {
        if (auto removed = store.logout(); !removed) return quenlatch_protocol::fail(shown(removed.error()));
        return print_object(nlohmann::json::object({{"authorized", false}}));
    }
    return print_object(report(admitted(store, context.passphrase), store));
}

}  // namespace olto_drive
