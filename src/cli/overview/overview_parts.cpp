/*
 * Collects what the overview shows about one workspace and shapes it as JSON maps or one-line
 * notes. A source that fails is turned into a fallback value or an error text inside its part, so
 * one broken source does not stop the rest. The hosted drive takes two steps: hosted_facts reads
 * settings, sync state and queue into a plain struct, and hosted_part renders that struct without
 * touching the disk. The mount functions are told the state of the mount by their caller, so they
 * agree with each other when given the same one.
 */
#include "cli/overview/overview_parts.hpp"

#include <charconv>
#include <system_error>
#include <utility>

#include "boxes/registry.hpp"
#include "cli/arms/hosted_arms.hpp"
#include "crypto/keys/key_files.hpp"
#include "crypto/recovery/envelope.hpp"
#include "daemon/auth/auth_store.hpp"
#include "daemon/nfs/mount_table.hpp"
#include "hosted/account/account_status.hpp"
#include "hosted/remote/hosted_config.hpp"
#include "hosted/remote/offline_queue.hpp"
#include "hosted/remote/sync_state.hpp"
#include "platform/secret_store.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"
#include "protocol/utf8.hpp"
#include "store/cloud/r2_settings.hpp"
#include "store/cloud/snapshot.hpp"
#include "store/gc/timestamps.hpp"
#include "store/mount/marker.hpp"

namespace olto_drive::overview {

namespace fs = std::filesystem;
using quenlatch_protocol::Result;

namespace {

// File names on Linux are bytes and need not be UTF-8, while JSON text must be. The result is for
// display: after a lossy conversion it may no longer name the same file.
std::string text_of(const fs::path& path) { return quenlatch_protocol::utf8::lossy(path.native()); }

// The bucket's current snapshot header; none when the bucket holds none.
Result<std::optional<nlohmann::json>> cloud_snapshot(const quenlatch_store::sqlite::Workspace& workspace,
                                                     quenlatch_platform::SecretStore* keyring) {
    // Two kinds of nothing stay apart here: a failure goes back as the error, an empty bucket as a
    // success without a value. cloud_part shows the first as "error" and the second as a null
    // "snapshot".
    QL_TRY(const auto current, quenlatch_store::cloud::snapshot(workspace, keyring));
    if (!current) return std::optional<nlohmann::json>();
    return std::optional<nlohmann::json>(quenlatch_protocol::json::to_value(current->manifest));
}

// The registry's summary of the box for `workspace` and its number of boxes;
// none when the registry cannot be loaded.
std::optional<BoxesPart> registered_boxes(const fs::path& workspace) {
    auto registry = quenlatch_store::boxes::BoxRegistry::load_or_init();
    if (!registry) return std::nullopt;
    const auto [summary, count] = registry->active_summary_for_workspace(workspace);
    return BoxesPart{quenlatch_protocol::json::to_value(summary), count};
}

}  // namespace

// A status that cannot be read is shown as signed out, with the error's text as the reason, so the
// reader still finds the three keys.
nlohmann::json account_part() {
    auto status = quenlatch_daemon::account::status(account_store(), false);
    if (status) return quenlatch_protocol::json::to_value(*status);
    nlohmann::json account;
    account["profile"] = nullptr;
    account["reason"] = status.error().to_string();
    account["signed_in"] = false;
    return account;
}

nlohmann::json cloud_part_unread() {
    nlohmann::json cloud;
    cloud["configured"] = false;
    cloud["connected"] = false;
    return cloud;
}

// Starts from the unread value and raises the flags as facts are established. A configured bucket
// ends with either "snapshot" or "error", not both; an unconfigured one has neither, and returns
// before the keyring or the bucket is asked.
nlohmann::json cloud_part(const quenlatch_store::sqlite::Workspace& workspace) {
    nlohmann::json cloud = cloud_part_unread();
    cloud["credentials_saved"] = false;
    if (!quenlatch_store::cloud::configured(workspace.root())) return cloud;
    cloud["configured"] = true;
    // Kept where the owner credential's store rule puts them, as `cloud connect` keeps them.
    quenlatch_platform::SecretStore* keyring = quenlatch_daemon::auth::CredentialLocation::in_use().chosen_keyring();
    const auto stored = quenlatch_store::cloud::R2CredentialStore(workspace, keyring).stored();
    // The outer value is missing when the store could not be read, the inner one when it holds no
    // credentials. Both count as not saved, and neither stops the attempt to fetch the snapshot
    // below.
    cloud["credentials_saved"] = stored.has_value() && stored->has_value();
    const auto snapshot = cloud_snapshot(workspace, keyring);
    if (snapshot) {
        cloud["connected"] = true;
        // An empty bucket that answered is still connected, so it gives null here and no error.
        cloud["snapshot"] = snapshot->value_or(nullptr);
    } else {
        cloud["error"] = snapshot.error().to_string();
    }
    return cloud;
}

HostedFacts hosted_facts(const fs::path& workspace) {
    namespace remote = quenlatch_daemon::remote;
    HostedFacts facts;
    // Unreadable settings count as none.
    const auto settings = remote::HostedDriveConfig::detect(workspace);
    // The outer test is for settings that could be read, the inner one for a drive being set in
    // them. The sync state is looked up by drive id, so it can be loaded only inside this branch.
    if (settings && *settings) {
        facts.drive_id = (*settings)->drive_id;
        facts.edge_url = (*settings)->edge_url;
        if (const auto state = remote::HostedSyncState::load(workspace, (*settings)->drive_id)) {
            facts.last_sync_at = state->last_sync_at;
            facts.remote_revision = state->last_synced_remote_revision;
            facts.last_error = state->last_error;
        }
    }
    // Opened with or without a drive id. A queue that cannot be opened leaves the count at 0.
    if (const auto queue = remote::OfflineCommitQueue::open(workspace, facts.drive_id))
        facts.pending_offline_commits = queue->len();
    return facts;
}

// Tries plain seconds first and a date second. "+1700000000" loses its sign and gives 1700000000.
// "2024-01-01T00:00:00Z" stops the number parser after 2024, which is not the end of the text, so
// it goes on to the date parser and gives 1704067200.
std::optional<std::uint64_t> last_sync_seconds(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // The sign is cut off by hand because from_chars does not accept a leading "+".
    const std::string_view digits = std::string_view(*text).substr(text->starts_with('+') ? 1 : 0);
    std::uint64_t seconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    // The whole text must have been consumed; without the end test a date would pass as its year.
    // A number too large for 64 bits sets the error and also falls through to the date parser.
    if (!digits.empty() && error == std::errc{} && end == digits.data() + digits.size()) return seconds;
    const auto instant = quenlatch_store::gc::parse_rfc3339(*text);
    // A time before 1970 is refused before the cast, which would turn -1 into
    // 18446744073709551615.
    if (!instant || instant->seconds < 0) return std::nullopt;
    return static_cast<std::uint64_t>(instant->seconds);
}

nlohmann::json hosted_part(const HostedFacts& facts) {
    // Writes null for a missing value instead of leaving the key out, so the map has the same keys
    // with and without a drive.
    const auto or_null = [](const auto& value) { return value ? nlohmann::json(*value) : nlohmann::json(nullptr); };
    const bool configured = facts.drive_id.has_value();
    nlohmann::json hosted;
    hosted["connected"] = configured;
    hosted["drive_id"] = or_null(facts.drive_id);
    hosted["edge_url"] = configured ? or_null(facts.edge_url) : nullptr;
    hosted["last_sync_at"] = configured ? or_null(last_sync_seconds(facts.last_sync_at)) : nullptr;
    hosted["pending_offline_commits"] = facts.pending_offline_commits;
    // A configured drive with no stored revision shows 0; null is kept for having no drive at all.
    hosted["remote_revision"] = configured ? nlohmann::json(facts.remote_revision.value_or(0)) : nullptr;
    return hosted;
}

// A missing, unreadable or malformed envelope gives the same answer, not configured. A true
// "configured" means that the envelope was read and parsed; no key is tried against it.
nlohmann::json recovery_part(const fs::path& workspace) {
    nlohmann::json recovery;
    recovery["configured"] = false;
    recovery["key_id"] = nullptr;
    const auto text =
        quenlatch_crypto::keys::read_file(workspace / quenlatch_crypto::recovery::kRecoveryEnvelopeFileName, "");
    if (!text) return recovery;
    const auto envelope =
        quenlatch_protocol::json::from_text<quenlatch_crypto::recovery::RecoveryEnvelope>(*text);
    if (!envelope) return recovery;
    recovery["configured"] = true;
    recovery["key_id"] = envelope->fingerprint;
    return recovery;
}

// The registry's answer wins whenever it loads, and the other two arguments are then unused.
// Otherwise a single default box is made up, with a count of 1 to match. The drive id arrives as
// JSON so that a null passes straight through.
BoxesPart boxes_part(const fs::path& workspace, const fs::path& destination, const nlohmann::json& hosted_drive_id) {
    if (auto registered = registered_boxes(workspace)) return std::move(*registered);
    nlohmann::json box;
    box["cli_tool_count"] = 0;
    box["description"] = nullptr;
    box["hosted_drive_id"] = hosted_drive_id;
    box["id"] = "default";
    box["mcp_tool_count"] = 21;
    box["mount_path"] = text_of(destination);
    box["name"] = "Personal Drive";
    box["template_id"] = "custom";
    box["template_name"] = "All Tools (Legacy)";
    box["workspace_path"] = text_of(workspace);
    return {std::move(box), 1};
}

nlohmann::json mount_part(const fs::path& workspace, const fs::path& destination,
                          quenlatch_daemon::nfs::FolderMount mounted) {
    const bool native = mounted == quenlatch_daemon::nfs::FolderMount::served;
    std::error_code ignored;
    nlohmann::json mount;
    mount["destination"] = text_of(destination);
    // The overload with an error code does not throw. A mount whose daemon has ended can make the
    // lookup fail, and the folder is then shown as not existing.
    mount["exists"] = fs::is_directory(destination, ignored);
    mount["linked"] = quenlatch_store::mount::is_synchronized_directory(workspace, destination, native);
    mount["native"] = native;
    mount["native_ready"] = quenlatch_store::mount::has_native_backing(workspace, destination);
    return mount;
}

// A refusal is reported first, whatever the state; after that only a dead mount has something to
// tell.
std::optional<std::string> mount_note(const fs::path& destination, quenlatch_daemon::nfs::FolderMount mounted) {
    if (auto refused = quenlatch_daemon::nfs::refusal(mounted, destination)) return refused->message();
    if (mounted != quenlatch_daemon::nfs::FolderMount::dead) return std::nullopt;
    return "the native mount at " + text_of(destination) +
           " is no longer served: the daemon serving it ended (Transport endpoint is not connected); mount it again, "
           "or unmount it";
}

std::optional<std::string> left_out_note(const fs::path& workspace, const fs::path& destination) {
    // A native mount's backing directory first: a marker replaced there shows
    // at the mount point only once the mount's cache lets it go.
    fs::path folders[] = {destination, quenlatch_store::mount::native_backing(workspace, destination)};
    // The folder itself comes first unless our own mount is found there; the swap then puts the
    // backing directory in front.
    if (quenlatch_daemon::nfs::holds_own(quenlatch_daemon::nfs::own_mount_stack(destination, folders[1])))
        std::swap(folders[0], folders[1]);
    for (const fs::path& folder : folders) {
        const auto registry = quenlatch_store::mount::read_mount_registry(folder);
        if (!registry) continue;
        // The first folder with a readable registry decides. An empty list there ends the search,
        // so an older list in the other folder cannot be reported in its place.
        if (registry->left_out.empty()) return std::nullopt;
        return quenlatch_store::mount::left_out_texts(registry->left_out);
    }
    return std::nullopt;
}

nlohmann::json open_conflict_summaries(const std::vector<quenlatch_protocol::Conflict>& conflicts) {
    // Begun as an array because a default JSON value is null, which is what having no open
    // conflicts would otherwise print.
    nlohmann::json summaries = nlohmann::json::array();
    for (const auto& conflict : conflicts) {
        if (conflict.resolved_by) continue;
        nlohmann::json summary;
        summary["actor"] = quenlatch_protocol::json::to_value(conflict.actor);
        summary["conflict_id"] = conflict.conflict_id;
        summary["created_at"] = conflict.created_at;
        summary["reason"] = conflict.reason;
        summaries.push_back(std::move(summary));
    }
    return summaries;
}

}  // namespace olto_drive::overview
