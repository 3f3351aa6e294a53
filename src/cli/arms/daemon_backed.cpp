/*
 * Turns commands into requests to the workspace's daemon and prints the replies. The simple arms
 * only fill in a command and hand it to `whole`; `cat`, `backup` and `gc` look at the reply's type
 * first, because they reshape it or have to act when printing fails. Destinations are made
 * absolute before they are sent, as the daemon need not share this process's working directory.
 * `doctor` goes round the daemon and opens the workspace itself, and the daemon arm serves the
 * workspace in this process until it stops.
 */
#include "cli/arms/daemon_backed.hpp"

#include <unistd.h>

#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "cli/arms/hosted_sync.hpp"
#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "cli/run/request.hpp"
#include "daemon/daemon_log.hpp"
#include "daemon/ipc/socket_path.hpp"
#include "daemon/run.hpp"
#include "protocol/json/value_bridge.hpp"
#include "protocol/utf8.hpp"
#include "store/sqlite/workspace.hpp"

namespace olto_drive {

namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;
namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// The build's platform, as the bundle reports it.
#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
// Other processors still build, and the doctor bundle names them `unknown`.
constexpr const char* kArch = "unknown";
#endif
constexpr const char* kOs = "linux";

// Requests whose reply is printed whole.
ArmResult whole(RunContext& context, quenlatch_protocol::Command command) {
    // The reply's type is not tested: `print_response` takes whichever alternative the daemon
    // answered with, and a failed request returns before anything is printed.
    QL_TRY(const auto response, request(context, std::move(command)));
    return print_response(response);
}

// A local destination made absolute and sent as text.
Result<std::string> destination_text(const fs::path& destination) {
    // A relative name means the directory the command was run in: `out` given in /srv/a is sent as
    // /srv/a/out. Linux paths are plain bytes while the request carries text, hence the
    // conversion.
    QL_TRY(const fs::path resolved, olto_drive::absolute(destination));
    return quenlatch_protocol::utf8::lossy(resolved.native());
}

}  // namespace

ArmResult arm(RunContext& context, cli::Commands::Status) { return whole(context, cmd::Status{}); }

ArmResult arm(RunContext& context, cli::Commands::Capabilities) { return whole(context, cmd::Capabilities{}); }

// A large tree's listing is laid out by the daemon and printed as it comes.
ArmResult arm(RunContext& context, cli::Commands::Ls command) {
    return request_printed(context, cmd::List{std::move(command.path), command.revision, true});
}

ArmResult arm(RunContext& context, cli::Commands::Cat command) {
    QL_TRY(const auto response, request(context, cmd::Read{std::move(command.path), command.revision}));
    const auto* content = std::get_if<reply::Content>(&response);
    // Another kind of reply is printed as it stands and is not an error, unlike in `gc`.
    if (content == nullptr) return print_response(response);
    // Only a view of the reply's bytes, so `response` has to outlive it; the JSON object below
    // makes its own copy.
    const std::string_view text(reinterpret_cast<const char*>(content->bytes.data()), content->bytes.size());
    // Tested before the JSON is built, because nlohmann::json by default throws when it serializes
    // a string that is not valid UTF-8. Binary content thus ends in a plain error.
    if (!quenlatch_protocol::utf8::is_valid(text))
        return fail(ProtocolError::invalid("cat only prints UTF-8; use checkout/export for binary files"));
    nlohmann::json object;
    object["content"] = text;
    object["entry"] = quenlatch_protocol::json::to_value(content->entry);
    return print_object(object);
}

ArmResult arm(RunContext& context, cli::Commands::Log command) { return whole(context, cmd::Log{command.limit}); }

ArmResult arm(RunContext& context, cli::Commands::Handoffs command) {
    return whole(context, cmd::Handoffs{command.limit, std::move(command.id)});
}

ArmResult arm(RunContext& context, cli::Commands::Handoff command) {
    return whole(context, cmd::Handoff{std::move(command.objective), command.base, command.result,
                                       std::move(command.validation), std::move(command.next_action)});
}

ArmResult arm(RunContext& context, cli::Commands::Checkout command) {
    QL_TRY(std::string destination, destination_text(command.destination));
    return whole(context, cmd::Checkout{std::move(destination), command.revision, std::move(command.actor.actor)});
}

// The reply carries the backup's one recovery credential: when it cannot be
// shown, the backup it opens is removed rather than left for nobody to open.
ArmResult arm(RunContext& context, cli::Commands::Backup command) {
    // Kept const and not moved into the request, unlike in `checkout` and `export`, because the
    // path is needed again if the backup has to be removed.
    QL_TRY(const std::string destination, destination_text(command.destination));
    QL_TRY(const auto response, request(context, cmd::Backup{destination}));
    // Written here instead of being returned, since only here can a failed write still be answered
    // by removing the file. The empty text returned afterwards keeps the document from being
    // printed twice.
    auto printed = write_document(print_response(response));
    if (printed) return std::string();
    // Only a Backup reply shows that this command made the file. After any other reply the write
    // error is returned and whatever lies at the destination is left alone.
    if (!std::holds_alternative<reply::Backup>(response)) return fail(std::move(printed).error());
    ::unlink(destination.c_str());
    // The kind of the write error is kept, and its message gains the note about the removed file.
    return fail(ProtocolError(printed.error().kind(), printed.error().message() + "; removed the backup " +
                                                        destination + ", whose recovery credential could not be shown"));
}

ArmResult arm(RunContext& context, cli::Commands::Export command) {
    QL_TRY(std::string destination, destination_text(command.destination));
    return whole(context, cmd::Export{std::move(destination), command.revision});
}

ArmResult arm(RunContext& context, cli::Commands::Undo command) {
    return whole(context, cmd::Undo{command.revision, actor(command.commit), grant(command.commit)});
}

// Made in this process on a database opened without the chain verification
// the daemon does before it serves: a workspace with the damage the report
// is for would never reach a daemon.
ArmResult arm(RunContext& context, cli::Commands::Doctor command) {
    QL_CHECK(require_workspace(context.workspace));
    std::optional<std::string> passphrase;
    if (context.passphrase) passphrase.emplace(context.passphrase->view());
    auto workspace = quenlatch_store::sqlite::Workspace::open_to_read(context.workspace, std::move(passphrase));
    if (!workspace) return fail(shown(workspace.error()));
    // A report that finds damage is still a result: `ok` may be false in it while the command
    // itself succeeds.
    QL_TRY(const quenlatch_protocol::DoctorReport report, workspace->doctor_report());
    std::error_code ignored;
    // Tells only whether the socket's path exists; no connection is tried. With the error code
    // overload a failed lookup gives false instead of throwing.
    const bool socket_healthy = fs::exists(quenlatch_daemon::ipc::socket_path(context.workspace), ignored);

    const nlohmann::json report_value = quenlatch_protocol::json::to_value(report);
    nlohmann::json bundle;
    bundle["version"] = OLTO_DRIVE_VERSION;
    bundle["os"] = kOs;
    bundle["arch"] = kArch;
    bundle["socket_healthy"] = socket_healthy;
    bundle["redacted"] = true;
    bundle["report"] = report_value;
    // `bundle` is an optional inside an optional. When the outer one is empty, no file is wanted
    // and the bundle itself is the output.
    if (!command.bundle) return print_object(bundle);

    // When the inner one is empty, a file is wanted but was not named, so the name is built from
    // the clock: if `chrono_now()` gives 1700000000, it is olto-drive-doctor-1700000000.json,
    // placed in the current directory.
    const fs::path named = command.bundle->value_or(
        fs::path("olto-drive-doctor-" + std::to_string(chrono_now()) + ".json"));
    QL_TRY(const fs::path bundle_path, olto_drive::absolute(named));
    QL_CHECK(write_file(bundle_path, print_object(bundle)));
    // The file holds the whole bundle. Standard output gets a smaller object that says where the
    // file is and repeats the report, without version, platform or socket state.
    nlohmann::json printed;
    printed["bundle_path"] = quenlatch_protocol::utf8::lossy(bundle_path.native());
    printed["ok"] = report.ok;
    printed["redacted"] = true;
    printed["report"] = report_value;
    return print_object(printed);
}

ArmResult arm(RunContext& context, cli::Commands::Gc command) {
    QL_TRY(const auto response,
           request(context, cmd::Gc{{command.dry_run, command.compact, command.retention_days}, command.cloud}));
    // Only the value inside the reply is printed, so any other type leaves nothing to print and is
    // an error.
    const auto* gc = std::get_if<reply::Gc>(&response);
    if (gc == nullptr) return fail(ProtocolError::invalid("unexpected daemon gc response"));
    return print(gc->value);
}

ArmResult arm(RunContext& context, cli::Commands::Recall command) {
    return whole(context, cmd::HybridRecall{std::move(command.query), command.limit, std::move(command.project),
                                            std::move(command.memory_type), command.token_budget});
}

ArmResult arm(RunContext& context, cli::Commands::Shutdown) { return whole(context, cmd::Shutdown{}); }

ArmResult arm(RunContext& context, cli::Commands::Daemon command) {
    quenlatch_daemon::DaemonOptions options;
    options.workspace = context.workspace;
    // The options are moved into the daemon, so they get a copy of the passphrase and the context
    // keeps its own.
    if (context.passphrase) options.passphrase = context.passphrase->copy();
    options.idle_seconds = command.idle_seconds;
    // Both are handed over as functions and not called here; when they run is up to the daemon.
    options.hosted_push = push_in_background;
    options.hosted_feed = start_change_feed;
    // Its standard error is "daemon.log": the reason goes there stamped.
    if (auto served = quenlatch_daemon::run_daemon(std::move(options)); !served) {
        // `shown` gives the message its final form before `log_line` stamps it, and the error's
        // kind passes through unchanged.
        const ProtocolError error = shown(served.error());
        return fail(ProtocolError(error.kind(), quenlatch_daemon::log_line(error.message())));
    }
    // Reached once `run_daemon` has returned without an error, so serving is already over.
    return std::string();
}

}  // namespace olto_drive
