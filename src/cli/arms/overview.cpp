// `overview`: everything the drive screen shows, in one object whose keys and
// value types are a contract with the desktop app. Status, conflicts and
// staged changes come from the daemon; the rest is read here. Only the
// failures that leave nothing to show end the command; the others are folded
// into the object.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "cli/arms/disk_arms.hpp"
#include "cli/disk/disk_information.hpp"
#include "cli/disk/speed_test.hpp"
#include "cli/overview/overview_parts.hpp"
#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "cli/run/request.hpp"
#include "daemon/auth/auth_store.hpp"
#include "daemon/nfs/mount_table.hpp"
#include "protocol/json/value_bridge.hpp"
#include "store/mount/marker.hpp"

namespace olto_drive {

namespace fs = std::filesystem;
namespace reply = quenlatch_protocol::reply;
namespace cmd = quenlatch_protocol::cmd;
using quenlatch_protocol::fail;
using quenlatch_store::sqlite::Workspace;

namespace {

// The desktop app runs without a terminal: with the file store and keys not
// under a passphrase, it makes sure a local-owner credential exists.
Result<void> authorize_desktop_app(const RunContext& context) {
    if (context.passphrase || !quenlatch_daemon::auth::use_file_credential_store()) return {};
    const auto needs_passphrase = Workspace::requires_passphrase(context.workspace);
    if (!needs_passphrase) return fail(shown(needs_passphrase.error()));
    if (*needs_passphrase) return {};
    const auto authorized = quenlatch_daemon::auth::AuthStore().authorize_private_app();
    if (!authorized) return fail(shown(authorized.error()));
    return {};
}

// Status, conflicts and staged changes from the daemon, and the usage of the
// workspace opened here, when it could be; a failed request leaves its text
// under "error".
Result<void> daemon_parts(RunContext& context, Workspace* opened, nlohmann::json& printed) {
    if (const auto status = request(context, cmd::Status{}); !status) {
        printed["error"] = status.error().message();
    } else if (const auto* value = std::get_if<reply::Status>(&*status)) {
        printed["workspace"] = quenlatch_protocol::json::to_value(value->value);
    }
    if (const auto conflicts = request(context, cmd::Conflicts{}); !conflicts) {
        printed["error"] = conflicts.error().message();
    } else if (const auto* list = std::get_if<reply::Conflicts>(&*conflicts)) {
        printed["conflicts"] = overview::open_conflict_summaries(list->value);
    }
    if (opened) {
        const auto usage = opened->usage();
        if (!usage) return fail(shown(usage.error()));
        printed["usage"] = quenlatch_store::sqlite::usage_value(*usage);
    }
    if (const auto staged = request(context, cmd::StageList{})) {
        if (const auto* list = std::get_if<reply::StagedList>(&*staged)) printed["staged_count"] = list->value.size();
    }
    return {};
}

// Why the daemon's last automatic commit of the folder failed; none when one
// succeeded since, or when the daemon cannot say.
std::optional<std::string> folder_failure(RunContext& context, const fs::path& destination) {
    const auto asked = request(context, cmd::FolderFailure{destination.string()});
    if (!asked) return std::nullopt;
    const auto* text = std::get_if<reply::Text>(&*asked);
    if (text == nullptr) return std::nullopt;
    return text->value;
}

}  // namespace

ArmResult arm(RunContext& context, cli::Commands::Overview command) {
    QL_TRY(const fs::path destination, expand_home(command.destination));
    nlohmann::json printed;
    printed["account"] = overview::account_part();
    const bool workspace_exists = require_workspace(context.workspace).has_value();
    printed["workspace_exists"] = workspace_exists;
    if (workspace_exists) QL_CHECK(authorize_desktop_app(context));
    const bool authorized = context.passphrase || quenlatch_daemon::auth::AuthStore().is_authenticated();
    printed["authorized"] = authorized;

    printed["cloud"] = overview::cloud_part_unread();
    printed["workspace"] = nullptr;
    printed["usage"] = nullptr;
    printed["conflicts"] = nullptr;
    printed["error"] = nullptr;
    printed["staged_count"] = 0;
    if (authorized && workspace_exists) {
        // One in-process open serves the cloud part and the usage figures. The
        // app polls this: the chain its daemon verified is not verified again.
        std::optional<std::string> passphrase;
        if (context.passphrase) passphrase.emplace(context.passphrase->view());
        auto opened = Workspace::open_to_read(context.workspace, std::move(passphrase));
        if (opened) {
            printed["cloud"] = overview::cloud_part(*opened);
            QL_CHECK(daemon_parts(context, &*opened, printed));
        } else {
            // Keys under a passphrase not given here are held only by a
            // running daemon: what it shows is shown; without one the
            // workspace stays locked, as the open says.
            const auto needs_passphrase = Workspace::requires_passphrase(context.workspace);
            if (context.passphrase || !needs_passphrase || !*needs_passphrase) return fail(shown(opened.error()));
            QL_CHECK(daemon_parts(context, nullptr, printed));
            if (printed["workspace"].is_null()) return fail(shown(opened.error()));
        }
    }

    const overview::HostedFacts hosted = overview::hosted_facts(context.workspace);
    printed["hosted"] = overview::hosted_part(hosted);
    printed["recovery"] = overview::recovery_part(context.workspace);
    auto boxes = overview::boxes_part(context.workspace, destination, printed["hosted"]["drive_id"]);
    printed["active_box"] = std::move(boxes.active_box);
    printed["box_count"] = boxes.box_count;
    const auto mounted = quenlatch_daemon::nfs::folder_mount(
        destination, quenlatch_store::mount::native_backing(context.workspace, destination));
    printed["mount"] = overview::mount_part(context.workspace, destination, mounted);
    // The daemon's word first: after its workspace directory moved, the
    // mount it serves reads as another workspace's from the new place.
    if (printed["error"].is_null() && authorized && workspace_exists) {
        if (auto failure = folder_failure(context, destination)) printed["error"] = std::move(*failure);
    }
    if (printed["error"].is_null()) {
        if (auto note = overview::mount_note(destination, mounted)) printed["error"] = std::move(*note);
    }
    if (printed["error"].is_null()) {
        if (auto note = overview::left_out_note(context.workspace, destination)) printed["error"] = std::move(*note);
    }
    // A hosted exchange that failed, or left the workspace apart from the drive, the daemon's included.
    if (printed["error"].is_null() && hosted.last_error) printed["error"] = "hosted sync: " + *hosted.last_error;
    QL_TRY(printed["disk"], disk_information_fast(context.workspace));
    printed["speed"] = read_last_speed();
    return print_object(printed);
}

}  // namespace olto_drive
