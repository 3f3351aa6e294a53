#pragma once

// How far a workspace has synced with its hosted drive:
// "hosted-sync-state.json", bound to the drive it was written for.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosted/remote/unsettled.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::remote {

inline constexpr std::string_view kSyncStateFile = "hosted-sync-state.json";
inline constexpr std::size_t kRememberedOperationIds = 1000;

struct HostedSyncState {
    std::uint64_t last_pushed_local_revision = 0;
    std::uint64_t last_synced_remote_revision = 0;
    std::vector<std::string> synced_operation_ids;
    std::optional<std::string> last_sync_at;
    std::optional<std::string> last_error;
    // The drive the state belongs to; absent only in files written before it was kept.
    std::optional<std::string> drive_id;
    // The local revision whose tree the drive held at `last_synced_remote_revision`:
    // remote revisions are applied against it, so that local edits made since
    // hold them back as conflicts instead of being overwritten. Absent: 0.
    std::optional<std::uint64_t> local_synced_revision;
    // Where the two sides still differ, until settled: revisions of this
    // workspace the drive refused, revisions of the drive this workspace
    // refused, and revisions the two hold otherwise.
    std::vector<RefusedRevision> refused_by_drive;
    std::vector<RefusedRevision> refused_here;
    std::vector<DivergedRevision> diverged;

    // The workspace's state for `drive_id`: fresh when there is no file; a
    // file written for another drive is refused.
    static quenlatch_protocol::Result<HostedSyncState> load(const std::filesystem::path& workspace,
                                                            std::string_view drive_id);
    quenlatch_protocol::Result<void> save(const std::filesystem::path& workspace) const;
    // Keeps the 1000 most recently remembered ids, each once.
    void remember_operation_id(const std::string& operation_id);
    // A revision both sides hold has written these paths: they agree there now.
    void settle(const std::set<std::string>& written);

    bool operator==(const HostedSyncState&) const = default;
};

// The error for a file bound to another drive than the one asked for.
quenlatch_protocol::ProtocolError other_drive(std::string_view file, std::string_view written_for,
                                              std::string_view asked_for);

}  // namespace quenlatch_daemon::remote

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_daemon::remote::HostedSyncState> {
    using T = quenlatch_daemon::remote::HostedSyncState;
    static constexpr std::string_view name = "HostedSyncState";
    static constexpr auto fields = Fields{
        field("last_pushed_local_revision", &T::last_pushed_local_revision),
        field("last_synced_remote_revision", &T::last_synced_remote_revision),
        field("synced_operation_ids", &T::synced_operation_ids).with_default(),
        field("last_sync_at", &T::last_sync_at),
        field("last_error", &T::last_error),
        field("drive_id", &T::drive_id),
        field("local_synced_revision", &T::local_synced_revision),
        field("refused_by_drive", &T::refused_by_drive).with_default().omitted_when_empty(),
        field("refused_here", &T::refused_here).with_default().omitted_when_empty(),
        field("diverged", &T::diverged).with_default().omitted_when_empty(),
    };
};

}  // namespace quenlatch_protocol::json
