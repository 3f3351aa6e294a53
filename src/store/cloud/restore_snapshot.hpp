#pragma once

// A new workspace from the bucket's current snapshot. Every blob is checked
// against its id as it arrives, and the new workspace is built in a hidden
// sibling of the destination that takes the destination's name only once it
// is complete and verified: a failure leaves nothing under the destination.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/secret_store.hpp"
#include "store/backup/backup.hpp"
#include "store/cloud/r2_client.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::cloud {

struct SnapshotRestore {
    backup::RestoreResult restored;
    std::uint64_t hydrated_blobs = 0;
};

// `credential` is the one the snapshot was published with.
quenlatch_protocol::Result<SnapshotRestore> restore_snapshot(const sqlite::Workspace& workspace,
                                                             quenlatch_platform::SecretStore* keyring,
                                                             const std::filesystem::path& destination,
                                                             std::string_view credential, bool resume);
quenlatch_protocol::Result<SnapshotRestore> restore_snapshot_with_client(const R2Client& client,
                                                                         std::string_view workspace_id,
                                                                         const std::filesystem::path& destination,
                                                                         std::string_view credential, bool resume);

// Downloads, checks and stores every blob the workspace's file versions name
// and its blob store lacks, at most kRequestsInFlight at a time; the count stored.
quenlatch_protocol::Result<std::uint64_t> hydrate_blobs_with_client(const R2Client& client,
                                                                   sqlite::Workspace& workspace);

}  // namespace quenlatch_store::cloud
