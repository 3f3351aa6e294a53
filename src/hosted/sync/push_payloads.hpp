#pragma once

// Local revisions the hosted drive lacks, as commit envelopes, and the blobs
// the service must hold before they are committed.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "hosted/remote/commit_envelope.hpp"
#include "hosted/remote/offline_queue.hpp"
#include "hosted/remote/sync_client.hpp"
#include "hosted/remote/sync_state.hpp"
#include "hosted/sync/hosted_manifest.hpp"
#include "protocol/records/change.hpp"

namespace quenlatch_daemon::sync {

using quenlatch_daemon::remote::CommitEnvelopePayload;
using quenlatch_daemon::remote::ContentIdentities;
using quenlatch_daemon::remote::HostedSyncState;
using quenlatch_daemon::remote::QueuedCommit;

inline constexpr std::size_t kEnvelopeByteLimit = quenlatch_daemon::remote::kCommitBodyLimit;
inline constexpr std::size_t kEnvelopeOperationLimit = 100;

struct PushPayloads {
    BlobList blobs;
    // (local sequence, envelope); a split revision gives consecutive envelopes.
    std::vector<std::pair<std::uint64_t, QueuedCommit>> envelopes;
};

// The operations that replay a revision's changes elsewhere, each with the
// index of its change: a move is a move (its children follow it), a written
// file is named by its file version. Deletes next to each other go deepest
// first, so a deleted folder's children go before it: a side that deletes a
// folder with everything in it and one that deletes only empty folders both
// take them.
std::vector<std::pair<std::size_t, quenlatch_protocol::Operation>> replay_operations(
    const std::vector<quenlatch_protocol::Change>& changes);

// Every revision above `last_pushed_local_revision`, paged through oldest
// first, except those whose operation id the state lists as synced.
Result<PushPayloads> build_push_payloads(quenlatch_store::sqlite::Workspace& workspace, const HostedSyncState& state,
                                         std::uint64_t base_revision, std::string_view drive_id);

// The blobs a queued envelope names (its manifests and their extents).
Result<void> gather_envelope_blobs(quenlatch_store::sqlite::Workspace& workspace, const QueuedCommit& envelope,
                                   BlobList& blobs);

// Envelopes of at most 100 operations and 262,144 bytes of compact JSON.
Result<std::vector<CommitEnvelopePayload>> split_commit_envelope(const quenlatch_protocol::CommitRequest& request,
                                                                 const ContentIdentities& identities);

}  // namespace quenlatch_daemon::sync
