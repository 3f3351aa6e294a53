#pragma once

// The parts of the overview that are read in the command's own process, one
// function for each source: the account, the cloud copy, the hosted drive,
// the recovery key, the box registry and the mount folder. Each part is a
// JSON map printed with its keys in ascending byte order; a source that
// cannot be read gives the part's empty value.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/nfs/mount_table.hpp"
#include "protocol/protocol_error.hpp"
#include "protocol/records/conflict.hpp"
#include "store/sqlite/workspace.hpp"

namespace olto_drive::overview {

// {"profile", "reason", "signed_in"}, read from local files only.
nlohmann::json account_part();

// {"configured", "connected", "credentials_saved", and "snapshot" or "error"}
// of the opened workspace.
nlohmann::json cloud_part(const quenlatch_store::sqlite::Workspace& workspace);
// What is shown when the workspace was not opened.
nlohmann::json cloud_part_unread();

// What the hosted settings, sync state and offline queue hold; all empty
// when no hosted drive is configured.
struct HostedFacts {
    std::optional<std::string> drive_id;  // set when a hosted drive is configured
    std::optional<std::string> edge_url;
    std::optional<std::string> last_sync_at;  // as stored
    std::optional<std::uint64_t> remote_revision;
    std::uint64_t pending_offline_commits = 0;
    std::optional<std::string> last_error;  // of the last push or pull, when it failed
};
HostedFacts hosted_facts(const std::filesystem::path& workspace);
nlohmann::json hosted_part(const HostedFacts& facts);
// Digits (after at most one "+") are seconds; any other text an RFC 3339
// time; none before 1970, for an unreadable text or for no text.
std::optional<std::uint64_t> last_sync_seconds(const std::optional<std::string>& text);

// {"configured", "key_id"} from the workspace's recovery envelope.
nlohmann::json recovery_part(const std::filesystem::path& workspace);

struct BoxesPart {
    nlohmann::json active_box;
    std::uint64_t box_count = 1;
};
// The active box for `workspace` and the number of boxes; the default box
// (mounted at `destination`) when the registry cannot be loaded.
BoxesPart boxes_part(const std::filesystem::path& workspace, const std::filesystem::path& destination,
                     const nlohmann::json& hosted_drive_id);

// {"destination", "exists", "linked", "native", "native_ready"} of the mount
// folder, which is native only while our mount there is served.
nlohmann::json mount_part(const std::filesystem::path& workspace, const std::filesystem::path& destination,
                          quenlatch_daemon::nfs::FolderMount mounted);
// What befell this workspace's mount at the folder that is no longer served,
// or whose mount the folder shows instead; none otherwise.
std::optional<std::string> mount_note(const std::filesystem::path& destination,
                                      quenlatch_daemon::nfs::FolderMount mounted);
// The entries the folder (or its backing directory) leaves out of its commits,
// told in one line; none when there are none.
std::optional<std::string> left_out_note(const std::filesystem::path& workspace,
                                         const std::filesystem::path& destination);

// {"actor", "conflict_id", "created_at", "reason"} of every conflict not yet resolved, in order.
nlohmann::json open_conflict_summaries(const std::vector<quenlatch_protocol::Conflict>& conflicts);

}  // namespace olto_drive::overview
