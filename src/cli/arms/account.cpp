/*
 * Carries out the account commands: signing in with a device code, showing the status and signing
 * out. `login` does the whole sign-in in one process, while `Start` and `Finish` split it in two,
 * with the caller carrying the device code and the timing between them. Commands that need the
 * stored account build a store through `account_store`, and errors from the account layer pass
 * through `shown` before they are returned.
 */
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <variant>

#include "cli/arms/hosted_arms.hpp"
#include "cli/entry/process_entry.hpp"
#include "cli/run/output.hpp"
#include "daemon/auth/store_choice.hpp"
#include "daemon/home.hpp"
#include "hosted/account/account_status.hpp"
#include "hosted/account/device_sign_in.hpp"
#include "protocol/json/value_bridge.hpp"
#include "protocol/utf8.hpp"

extern char** environ;

namespace olto_drive {

namespace account = quenlatch_daemon::account;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

ArmResult signed_in(const account::Profile& profile) {
    return print_object({{"profile", quenlatch_protocol::json::to_value(profile)}, {"signed_in", true}});
}

// The desktop's opener for the verification address; whatever it does is ignored.
void open_in_browser(const std::string& address) {
    // `posix_spawnp` wants `char*` elements, hence the casts. The address is one argument of its
    // own and no shell is involved, so characters such as `&` in it need no quoting.
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(address.c_str()), nullptr};
    pid_t pid = -1;
    // A nonzero result means no child was started and there is nothing to wait for. The sign-in
    // goes on, since the address has already been printed.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
}

ArmResult login(bool no_open) {
    auto started = account::start();
    if (!started) return fail(shown(started.error()));
    // Goes to standard error to stay apart from the result the arm returns. It must come before
    // the opener, which is waited for, and before `finish`, which needs the user's approval. The
    // user sees `user_code`; `device_code` is what `finish` is given.
    std::fprintf(stderr, "One-time code: %s\nApprove it at: %s\n", started->user_code.c_str(),
                 started->verification_uri.c_str());
    std::fflush(stderr);
    if (!no_open) open_in_browser(started->verification_uri);
    auto profile = account::finish(account_store(), started->device_code, started->interval, started->expires_in);
    if (!profile) return fail(shown(profile.error()));
    return signed_in(*profile);
}

// Second half of a split sign-in. The device code comes from standard input and not from the
// options; the interval and expiry must be handed in because this process did not start the
// sign-in.
ArmResult finish(const cli::AccountAction::Finish& options) {
    QL_TRY(const quenlatch_daemon::SecretText line, cli::read_passphrase_line(STDIN_FILENO));
    // A view into `line`, which therefore has to stay alive until `account::finish` returns. Input
    // of white space alone counts as empty.
    const std::string_view code = quenlatch_protocol::utf8::trim_white_space(line.view());
    if (code.empty()) return fail(ProtocolError::invalid("device code expected on standard input"));
    auto profile = account::finish(account_store(), code, options.interval, options.expires_in);
    if (!profile) return fail(shown(profile.error()));
    return signed_in(*profile);
}

}  // namespace

quenlatch_daemon::account::AccountStore account_store() {
    return account::AccountStore(quenlatch_daemon::home_directory(), quenlatch_daemon::auth::use_file_credential_store,
                                 quenlatch_platform::secret_service_store());
}

// The lambda is compiled once for each action type. Its explicit return type gives all of them the
// same result type, as `std::visit` requires.
ArmResult run_account(RunContext&, cli::Commands::Account command) {
    return std::visit(
        [](const auto& action) -> ArmResult {
            using Action = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<Action, cli::AccountAction::Login>) {
                return login(action.no_open);
            } else if constexpr (std::is_same_v<Action, cli::AccountAction::Start>) {
                auto started = account::start();
                if (!started) return fail(shown(started.error()));
                return print(*started);
            } else if constexpr (std::is_same_v<Action, cli::AccountAction::Finish>) {
                return finish(action);
            } else if constexpr (std::is_same_v<Action, cli::AccountAction::Status>) {
                auto status = account::status(account_store(), action.refresh);
                if (!status) return fail(shown(status.error()));
                return print(*status);
            } else {
                // This last branch takes whatever was not matched above, so a new action without a
                // branch of its own would sign the user out.
                if (auto removed = account::logout(account_store()); !removed) return fail(shown(removed.error()));
                return print_object({{"signed_in", false}});
            }
        },
        command.action.action);
}

}  // namespace olto_drive
