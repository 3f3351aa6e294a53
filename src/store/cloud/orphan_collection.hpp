#pragma once

// Removing blob objects that no snapshot needs any more. A blob is kept when
// a manifest reachable from the current snapshot names it, when it is younger
// than the publish window (a publish may be uploading blobs whose snapshot is
// not written yet), or when the snapshot changed while the listing was read.

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "protocol/daemon/reports.hpp"
#include "protocol/protocol_error.hpp"
#include "store/cloud/r2_client.hpp"
#include "store/gc/timestamps.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::cloud {

// The blob ids every manifest reachable from this snapshot names.
using ReferencedBlobs = std::function<quenlatch_protocol::Result<std::set<std::string>>(const std::string& snapshot)>;

inline constexpr std::chrono::seconds kPublishWindow{15 * 60};

// The daemon's grace for the collection `gc --cloud` runs.
inline constexpr std::chrono::seconds kCloudGcGrace{86'400};

struct OrphanSelection {
    std::vector<std::string> ids;
    std::uint64_t bytes = 0;               // their listed sizes
    std::uint64_t scanned = 0;             // objects under the blob prefix, each key once
    std::uint64_t skipped_within_grace = 0;  // unnamed, but too young or undated
};

// The listed blob ids that may go: named by no manifest, and last modified at
// least `window` before `now`. A time that is not strict RFC 3339 keeps the
// blob, as does one in the future.
OrphanSelection orphan_blob_ids(const std::vector<ListedObject>& listed, std::string_view blob_prefix,
                                const std::set<std::string>& referenced, gc::Instant now, std::chrono::seconds window);

// Deletes the orphans (in a dry run only counts them). Without a snapshot
// nothing is deleted; a snapshot replaced during the listing is a Conflict.
quenlatch_protocol::Result<quenlatch_protocol::CloudGcReport> collect_orphan_blobs(
    const R2Client& client, const ReferencedBlobs& referenced, std::chrono::seconds window = kPublishWindow,
    bool dry_run = false);

// The blob ids that the manifests of a snapshot of this workspace name,
// read with the workspace's own keys.
quenlatch_protocol::Result<std::set<std::string>> snapshot_blob_ids(const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                                                   std::string_view workspace_id,
                                                                   const std::string& snapshot);

// The collection for the workspace: kept is what the current snapshot's
// manifests or the workspace's own manifests name.
quenlatch_protocol::Result<quenlatch_protocol::CloudGcReport> gc_orphaned_blobs(const R2Client& client,
                                                                                sqlite::Workspace& workspace,
                                                                                std::chrono::seconds grace,
                                                                                bool dry_run);

}  // namespace quenlatch_store::cloud
