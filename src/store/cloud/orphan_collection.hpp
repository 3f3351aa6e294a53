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

#include "protocol/protocol_error.hpp"
#include "store/cloud/r2_client.hpp"

namespace quenlatch_store::cloud {

// The blob ids every manifest reachable from this snapshot names.
using ReferencedBlobs = std::function<quenlatch_protocol::Result<std::set<std::string>>(const std::string& snapshot)>;

inline constexpr std::chrono::seconds kPublishWindow{15 * 60};

// The listed blob ids that may go: named by no manifest, and last modified at
// least `window` before `now` (an unreadable time keeps the blob).
std::vector<std::string> orphan_blob_ids(const std::vector<ListedObject>& listed, std::string_view blob_prefix,
                                         const std::set<std::string>& referenced,
                                         std::chrono::system_clock::time_point now, std::chrono::seconds window);

// Deletes the orphans and answers how many. Without a snapshot nothing is
// deleted; a snapshot replaced during the listing is a Conflict.
quenlatch_protocol::Result<std::uint64_t> collect_orphan_blobs(const R2Client& client, const ReferencedBlobs& referenced,
                                                               std::chrono::seconds window = kPublishWindow);

}  // namespace quenlatch_store::cloud
