/*
 * Brings the drive's revisions into the local workspace and records how far it got. For each page
 * it downloads manifests and missing blobs first, then replays the changes as local commits, so a
 * commit finds its file content already stored. `HostedSyncState` carries the remote cursor, the
 * matching local revision, the known operation ids and the unsettled revisions from one run to the
 * next. Refused and diverged revisions are listed and passed over, while other errors end the run.
 * The workspace mutex is taken in stretches and is free during downloads.
 */
#include "hosted/sync/pull.hpp"

#include <algorithm>

#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "hosted/remote/sync_state.hpp"
#include "hosted/sync/changes.hpp"
#include "hosted/sync/hosted_manifest.hpp"
#include "hosted/sync/progress.hpp"
#include "hosted/sync/push_payloads.hpp"
#include "hosted/sync/shortfall.hpp"
#include "hosted/sync/sync_lock.hpp"
#include "hosted/sync/written_paths.hpp"
#include "store/local_blob/blob_store.hpp"
#include "protocol/clock.hpp"
#include "store/sqlite/commit/receipts.hpp"

namespace quenlatch_daemon::sync {

namespace op = quenlatch_protocol::op;
using quenlatch_crypto::envelope::Manifest;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Revision;

namespace {

// What a revision leaves in the tree, path by path: the kind, content and
// link target after it, or nothing for a path it removed. Entry versions and
// hashes are each device's own; this is what two devices can compare.
using TreeEffect = std::map<std::string, std::optional<std::tuple<EntryKind, std::string, std::string>>>;

// A rename from `a` to `b` yields two entries: `a` with nothing and `b` with its kind, content and
// link target. `try_emplace` leaves an existing entry alone while the assignment overwrites one,
// so when one change vacates a path and another fills it, the filled state wins in either order.
TreeEffect effect_of(const Revision& revision) {
    TreeEffect effect;
    for (const auto& change : revision.changes) {
        if (change.before && (!change.after || change.after->path != change.before->path))
            effect.try_emplace(change.before->path, std::nullopt);
        if (change.after)
            effect[change.after->path] = std::tuple(change.after->kind, change.after->content_id.value_or(""),
                                                    change.after->symlink.value_or(""));
    }
    return effect;
}

// The paths two effects leave otherwise.
std::vector<std::string> differing(const TreeEffect& one, const TreeEffect& other) {
    // The comparison runs in both directions because one pass finds only paths present in its
    // first effect. With {a, b} against {b, c}, the first pass finds `a` and the second finds `c`;
    // the set keeps a path that differs in both passes from being listed twice.
    std::set<std::string> paths;
    for (const auto& [first, second] : {std::pair(&one, &other), std::pair(&other, &one)})
        for (const auto& [path, left] : *first)
            if (const auto right = second->find(path); right == second->end() || right->second != left)
                paths.insert(path);
    return {paths.begin(), paths.end()};
}

// How the workspace's own outcome under a remote revision's operation id
// differs from the revision; nothing when it holds the same changes.
std::optional<DivergedRevision> divergence(const Revision& remote, const quenlatch_protocol::CommitOutcome& stored) {
    const std::string named =
        "hosted revision " + std::to_string(remote.sequence) + " (operation id " + remote.operation_id + ")";
    // A conflict changed nothing in the local tree, so there is no local revision to name and
    // every path the remote revision writes counts as different.
    if (const auto* held = std::get_if<quenlatch_protocol::outcome::Conflict>(&stored)) {
        const auto paths = written_paths(remote);
        return DivergedRevision{remote.operation_id, remote.sequence, std::nullopt, held->conflict.conflict_id,
                                named + " is held back here as conflict " + held->conflict.conflict_id,
                                {paths.begin(), paths.end()}};
    }
    const Revision& local = std::get<quenlatch_protocol::outcome::Committed>(stored).revision;
    auto paths = differing(effect_of(local), effect_of(remote));
    // Equal effects count as agreement even if the two revisions have different sequence numbers
    // or entry versions.
    if (paths.empty()) return std::nullopt;
    return DivergedRevision{remote.operation_id, remote.sequence, local.sequence, std::nullopt,
                            named + " and local revision " + std::to_string(local.sequence) +
                                " change the tree differently",
                            std::move(paths)};
}

bool listed(const HostedSyncState& state, const std::string& operation_id) {
    return std::ranges::find(state.synced_operation_ids, operation_id) != state.synced_operation_ids.end();
}

// What the store refuses for the request itself; anything else ends the pull.
bool is_refusal(const ProtocolError& error) {
    // These kinds concern one request, so the pull can list the revision and go on. Others, such
    // as an integrity error, would say nothing about whether the next revision can be applied, so
    // they stop the run.
    return error.kind() == ErrorKind::Invalid || error.kind() == ErrorKind::Permission ||
           error.kind() == ErrorKind::Conflict;
}

// The working values of one pull, built for a single `run_saving` call. The caller must hold the
// `SyncLock` throughout, because the state is loaded before construction and written back several
// times. Methods that touch the workspace take its mutex themselves, so they are called without
// it.
class Pull {
public:
    Pull(const remote::HostedSyncClient& client, std::shared_ptr<SharedWorkspace> workspace,
         std::filesystem::path directory, HostedSyncState state)
        : client_(client), workspace_(std::move(workspace)), directory_(std::move(directory)),
          state_(std::move(state)) {
        report_.drive_id = client.config().drive_id;
    }

    // The progress reached is saved on a failure too, with the failure.
    Result<HostedPullReport> run_saving(const std::optional<std::filesystem::path>& destination) {
        auto report = run(destination);
        if (!report) {
            // The save's own result is dropped so that the caller receives the error that ended
            // the pull.
            note_last_error(state_, report.error());
            (void)state_.save(directory_);
        }
        return report;
    }

private:
    Result<HostedPullReport> run(const std::optional<std::filesystem::path>& destination) {
        // Taken before anything is applied, because it marks the lower end of the range used later
        // to refresh the destination directory.
        QL_TRY(const std::uint64_t start_head, local_head());
        report_.remote_head_revision = state_.last_synced_remote_revision;
        // A workspace that has never been in step with the drive starts from base 0.
        running_base_ = state_.local_synced_revision.value_or(0);
        for (;;) {
            // Each round asks from the cursor that `apply` moved during the previous one, so the
            // loop needs no page counter.
            QL_TRY(auto page, fetch_changes(client_, state_.last_synced_remote_revision, kChangesPageLimit));
            // The drive can gain revisions while the pull runs, so the highest head seen so far is
            // the one to reach.
            report_.remote_head_revision = std::max(report_.remote_head_revision, page.head_revision);
            if (page.revisions.empty()) break;
            QL_TRY(auto manifests, fetch_manifests(page.revisions));
            QL_CHECK(apply(page.revisions, manifests));
            // With consecutive revisions, a cursor at 0 and a head of 450, the pages hold 200, 200
            // and 50, and the short third page ends the loop. With a head of 400 the second page
            // is full, but the cursor has reached 400, which saves a request for an empty page.
            if (page.revisions.size() < kChangesPageLimit ||
                state_.last_synced_remote_revision >= report_.remote_head_revision)
                break;
        }
        QL_TRY(report_.local_head_revision, local_head());
        // The refresh covers just the local revisions added since `start_head`, and is skipped
        // when the pull added none.
        if (destination && report_.local_head_revision > start_head) {
            std::lock_guard lock(workspace_->mutex);
            QL_CHECK(workspace_->workspace.refresh_unchanged_directory(*destination, start_head,
                                                                       report_.local_head_revision));
            report_.directory_refreshed = true;
        }
        state_.last_sync_at = quenlatch_protocol::now();
        report_.refused = state_.refused_here;
        report_.diverged = state_.diverged;
        note_last_error(state_, std::nullopt);
        QL_CHECK(state_.save(directory_));
        return report_;
    }

    // Takes the workspace mutex for this one reading, so call it only where the mutex is not
    // already held.
    Result<std::uint64_t> local_head() {
        std::lock_guard lock(workspace_->mutex);
        QL_TRY(const auto status, workspace_->workspace.status());
        return status.head_revision;
    }

    // The manifests the page's new revisions write, opened, with every
    // extent blob the local store lacks fetched and stored.
    Result<std::map<std::string, Manifest>> fetch_manifests(const std::vector<Revision>& revisions) {
        std::vector<std::string> ids;
        for (const auto& revision : revisions) {
            // `apply` passes over the same revisions by the same test, so their manifests would be
            // fetched for nothing.
            if (listed(state_, revision.operation_id)) continue;
            for (const auto& change : revision.changes)
                if (change.after && change.after->kind == EntryKind::File && change.after->file_version)
                    ids.push_back(hosted_manifest_id(*change.after->file_version));
        }
        std::map<std::string, Manifest> manifests;
        // A page of removals, links or already known revisions needs no download at all.
        if (ids.empty()) return manifests;
        QL_TRY(auto fetched, client_.download_blobs_parallel(std::move(ids)));
        std::set<std::string> missing;
        {
            // The lock covers only the look into the local store; the enclosing block releases it
            // before the extents are downloaded.
            std::lock_guard lock(workspace_->mutex);
            quenlatch_store::local_blob::LocalBlobStore blobs(workspace_->workspace.connection(),
                                                              workspace_->workspace.keys());
            for (const auto& [id, text] : fetched) {
                // A file version written by two revisions of the page puts its id in the request
                // twice, so a repeated answer is skipped before it is opened or counted again.
                if (manifests.contains(id)) continue;
                QL_TRY(auto manifest, open_hosted_manifest(workspace_->workspace, text));
                for (const auto& extent : manifest.extents) {
                    // Inline extents came with the manifest. An id already in `missing` needs no
                    // second lookup, which matters when files share extents.
                    if (extent.inline_sealed || !extent.blob_id || missing.contains(*extent.blob_id)) continue;
                    QL_TRY(const auto held, blobs.head(*extent.blob_id));
                    if (!held) missing.insert(*extent.blob_id);
                }
                manifests.emplace(id, std::move(manifest));
                ++report_.blobs_downloaded;
            }
        }
        if (missing.empty()) return manifests;
        QL_TRY(const auto extents, client_.download_blobs_parallel({missing.begin(), missing.end()}));
        std::lock_guard lock(workspace_->mutex);
        quenlatch_store::local_blob::LocalBlobStore blobs(workspace_->workspace.connection(),
                                                          workspace_->workspace.keys());
        for (const auto& [id, bytes] : extents) {
            // The mutex was free during the download, so a blob may have been stored meanwhile.
            // Only blobs this call really adds are counted.
            QL_TRY(const bool stored, blobs.create_if_absent(id, quenlatch_crypto::bytes_of(bytes)));
            if (stored) ++report_.blobs_downloaded;
        }
        return manifests;
    }

    // Applies one page in order under a single hold of the mutex, so no other holder of it can
    // commit between two of the page's revisions. Every manifest the page needs must already be in
    // `manifests`, with its extents in the local store.
    Result<void> apply(const std::vector<Revision>& revisions, const std::map<std::string, Manifest>& manifests) {
        std::lock_guard lock(workspace_->mutex);
        auto& workspace = workspace_->workspace;
        std::size_t unsaved = 0;
        for (const auto& revision : revisions) {
            // The cursor also moves past revisions that are skipped below, so the next page starts
            // after them. `max` keeps it from going back.
            state_.last_synced_remote_revision = std::max(state_.last_synced_remote_revision, revision.sequence);
            // The list includes operations this device pushed itself, which come back from the
            // drive as remote revisions.
            if (listed(state_, revision.operation_id)) continue;
            CommitRequest request;
            // The base is the local revision matching the drive's tree so far, not the local head.
            // Local edits made since then therefore lie after the base, where the commit can
            // detect a clash with them.
            request.base_revision = running_base_;
            request.operation_id = revision.operation_id;
            request.actor = revision.actor;
            // `index` leads from an operation back to its change, which holds the file version
            // that names the manifest.
            for (auto& [index, operation] : replay_operations(revision.changes)) {
                if (const auto* write = std::get_if<op::Write>(&operation)) {
                    const auto manifest =
                        manifests.find(hosted_manifest_id(*revision.changes[index].after->file_version));
                    if (manifest == manifests.end()) continue;
                    // Adopted by reference: no size cap, nothing sealed twice.
                    QL_TRY(std::string upload_id, workspace.adopt_sealed_file(manifest->second));
                    // The write is replaced by one that refers to the adopted upload; path and
                    // mode stay the same.
                    operation = op::WriteUpload{write->path, std::move(upload_id), write->mode};
                }
                request.operations.push_back(std::move(operation));
            }
            state_.remember_operation_id(revision.operation_id);
            // A copy of the device that pushed it (a restored backup, a copied
            // folder) already holds the revision under the same operation id.
            QL_TRY(const auto stored, quenlatch_store::sqlite::stored_outcome(
                                          workspace.connection(), revision.actor.actor, revision.operation_id));
            if (stored) {
                if (auto diverged = divergence(revision, *stored)) {
                    remote::hold_unsettled(state_.diverged, std::move(*diverged));
                } else {
                    state_.settle(written_paths(revision));
                    // `divergence` reports every stored conflict, so an outcome that reaches this
                    // branch is a commit and `std::get` cannot throw.
                    advance_to(std::get<quenlatch_protocol::outcome::Committed>(*stored).revision.sequence);
                }
                continue;
            }
            if (request.operations.empty()) continue;
            // Presented by the workspace's owner, who holds the drive, and
            // narrowed by what this workspace grants the remote actor, when it
            // grants it anything: an actor this device never met (a folder
            // mounted elsewhere with `--actor me`) must not stop the drive's
            // revisions here, or the devices would hold different trees.
            auto receipt = workspace.commit_transaction(request, quenlatch_protocol::Grant::local_owner(),
                                                        std::nullopt, false);
            if (!receipt) {
                if (!is_refusal(receipt.error())) return quenlatch_protocol::fail(receipt.error());
                const auto paths = written_paths(revision);
                // The written paths are kept with the refusal so that a later revision writing
                // them can settle it.
                remote::hold_unsettled(state_.refused_here, RefusedRevision{revision.operation_id,
                                                                            receipt.error().message(),
                                                                            {paths.begin(), paths.end()}});
            } else {
                ++report_.pulled_revisions;
                if (const auto* committed = std::get_if<quenlatch_protocol::outcome::Committed>(&receipt->outcome)) {
                    // This workspace holds these paths as the drive does.
                    state_.settle(written_paths(revision));
                    // Only a commit has a local revision that can serve as the next base.
                    advance_to(committed->revision.sequence);
                }
            }
            if (++unsaved == kProgressBatch) {
                QL_CHECK(state_.save(directory_));
                unsaved = 0;
            }
        }
        return state_.save(directory_);
    }

    // The local revision that now holds the drive's tree: the base of the next one applied.
    void advance_to(std::uint64_t sequence) {
        // A stored revision can be older than the current base: with a base of 12, meeting local
        // revision 9 leaves it at 12.
        running_base_ = std::max(running_base_, sequence);
        state_.local_synced_revision = running_base_;
        // Revisions that came from the drive count as pushed, so the push mark moves along with
        // them.
        state_.last_pushed_local_revision = std::max(state_.last_pushed_local_revision, sequence);
    }

    // Held by reference, so the client must outlive the pull.
    const remote::HostedSyncClient& client_;
    std::shared_ptr<SharedWorkspace> workspace_;
    std::filesystem::path directory_;
    HostedSyncState state_;
    HostedPullReport report_;
    std::uint64_t running_base_ = 0;
};

}  // namespace

// The mutex is held just long enough to read the root. The sync lock is taken before the state is
// loaded, so that progress saved by an earlier push or pull is seen and not overwritten, and
// `serialised` keeps it until the pull has returned.
Result<HostedPullReport> pull_remote_changes(const remote::HostedSyncClient& client,
                                             const std::shared_ptr<SharedWorkspace>& workspace,
                                             const std::optional<std::filesystem::path>& directory) {
    std::filesystem::path root;
    {
        std::lock_guard lock(workspace->mutex);
        root = workspace->workspace.root();
    }
    QL_TRY(const SyncLock serialised, SyncLock::acquire(root));
    QL_TRY(auto state, HostedSyncState::load(root, client.config().drive_id));
    return Pull(client, workspace, std::move(root), std::move(state)).run_saving(directory);
}

}  // namespace quenlatch_daemon::sync
