/*
 * Sends local revisions to the drive, oldest first, and keeps them in an offline queue when the
 * drive cannot be reached. A run reads the drive's head, uploads blobs, delivers envelopes queued
 * earlier, then delivers the new ones. The receipts move `head_`, which is the base for the next
 * commit, and decide whether the saved cursor may follow. A transport failure puts the undelivered
 * envelopes in the queue and still returns a report, while a refusal by the drive is listed and
 * the run goes on.
 */
#include "hosted/sync/push.hpp"

#include <mutex>

#include "hosted/sync/progress.hpp"
#include "hosted/sync/push_payloads.hpp"
#include "hosted/sync/shortfall.hpp"
#include "hosted/sync/sync_lock.hpp"
#include "hosted/sync/written_paths.hpp"
#include "protocol/clock.hpp"

namespace quenlatch_daemon::sync {

using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Receipt;
using remote::OfflineCommitQueue;

namespace {

// This test decides between queueing and the other outcomes: an unavailable drive may accept the
// same envelope later, whereas any other error is an answer to the request itself.
bool is_transport_failure(const ProtocolError& error) { return error.kind() == ErrorKind::Unavailable; }

// One push's working values.
class Push {
public:
    Push(const remote::HostedSyncClient& client, std::shared_ptr<SharedWorkspace> workspace,
         std::filesystem::path directory, OfflineCommitQueue queue, HostedSyncState state)
        : client_(client), workspace_(std::move(workspace)), directory_(std::move(directory)),
          queue_(std::move(queue)), state_(std::move(state)) {
        report_.drive_id = client.config().drive_id;
    }

    Result<HostedPushReport> run() {
        auto status = client_.status();
        if (!status) {
            if (!is_transport_failure(status.error())) return quenlatch_protocol::fail(status.error());
            return offline(status.error());
        }
        head_ = status->head_revision;
        // The drive holds nothing this workspace has not seen: what this push
        // commits next lands right on top of the synced state.
        in_step_ = head_ == state_.last_synced_remote_revision;

        PushPayloads payloads;
        {
            // Payloads are built under the workspace mutex, and the block ends before the upload
            // so that local work is not held up by the network.
            std::lock_guard lock(workspace_->mutex);
            QL_TRY(payloads, build_push_payloads(workspace_->workspace, state_, head_, report_.drive_id));
            // The blobs of queued envelopes were not kept when they were queued.
            for (const auto& envelope : queue_.entries())
                QL_CHECK(gather_envelope_blobs(workspace_->workspace, envelope, payloads.blobs));
        }
        // Blobs go up before any commit, so the drive has the content before a revision refers to
        // it. The list is moved out here; only `payloads.envelopes` is used afterwards.
        auto uploaded = client_.upload_blobs_parallel(std::move(payloads.blobs));
        if (!uploaded) {
            if (!is_transport_failure(uploaded.error())) return quenlatch_protocol::fail(uploaded.error());
            // No commit has been tried yet, so all new envelopes are queued, behind those already
            // waiting.
            return queue_rest(payloads.envelopes, 0, uploaded.error());
        }
        report_.blobs_uploaded = uploaded->uploaded;
        report_.blobs_deduplicated = uploaded->deduplicated;

        // Queued envelopes leave the queue, and progress is saved, after
        // every kProgressBatch deliveries and before any early return.
        std::size_t delivered = 0;
        // `delivered` counts envelopes at the front of the queue that got an answer, which is why
        // they can be removed by number alone. It returns to zero so that the next batch is
        // counted afresh.
        const auto settle = [&]() -> Result<void> {
            if (delivered == 0) return {};
            QL_CHECK(queue_.pop_front_envelopes(delivered));
            delivered = 0;
            return state_.save(directory_);
        };
        for (auto envelope : queue_.entries()) {
            // A queued base cannot be left above the drive's head: with a head of 37, a base of 40
            // becomes 37, while a base of 30 stays.
            envelope.request.base_revision = std::min(envelope.request.base_revision, head_);
            auto receipt = client_.commit(envelope.request, envelope.content_identities);
            if (!receipt && is_transport_failure(receipt.error())) {
                // Answered envelopes leave the queue before the new ones are appended, and the one
                // that failed stays at its front for the next push.
                QL_CHECK(settle());
                return queue_rest(payloads.envelopes, 0, receipt.error());
            }
            if (receipt) {
                accept(*receipt, std::nullopt);
            } else {
                refuse(envelope.request, receipt.error());
            }
            // A refused envelope counts as delivered too. Left in the queue, it would be sent and
            // refused again on every push.
            ++delivered;
            ++report_.drained_offline;
            if (delivered == kProgressBatch) QL_CHECK(settle());
        }
        QL_CHECK(settle());
        for (std::size_t i = 0; i < payloads.envelopes.size(); ++i) {
            auto& [sequence, envelope] = payloads.envelopes[i];
            // `head_` has moved with each accepted commit, so every envelope is based on the one
            // before it.
            envelope.request.base_revision = head_;
            auto receipt = client_.commit(envelope.request, envelope.content_identities);
            // Starting from `i` includes the envelope that just failed; those before it have had
            // their answer.
            if (!receipt && is_transport_failure(receipt.error()))
                return queue_rest(payloads.envelopes, i, receipt.error());
            if (receipt) {
                accept(*receipt, sequence);
            } else {
                refuse(envelope.request, receipt.error());
            }
            // The mark moves after a refusal as well, since the refusal is recorded with its paths
            // and the revision is not to be offered again.
            state_.last_pushed_local_revision = std::max(state_.last_pushed_local_revision, sequence);
            if ((i + 1) % kProgressBatch == 0) QL_CHECK(state_.save(directory_));
        }
        state_.last_sync_at = quenlatch_protocol::now();
        report_.refused = state_.refused_by_drive;
        report_.diverged = state_.diverged;
        note_last_error(state_, std::nullopt);
        QL_CHECK(state_.save(directory_));
        report_.queued_offline = queue_.len();
        report_.remote_head_revision = head_;
        return report_;
    }

    // The progress reached is saved on a failure too.
    Result<HostedPushReport> run_saving() {
        auto report = run();
        if (!report) (void)state_.save(directory_);
        return report;
    }

private:
    // Without an answer from the drive, the last remote revision seen stands in for its head.
    // Blobs are not queued with the envelopes; the next push that reaches the drive gathers them
    // again.
    Result<HostedPushReport> offline(const ProtocolError& error) {
        PushPayloads payloads;
        std::lock_guard lock(workspace_->mutex);
        QL_TRY(payloads, build_push_payloads(workspace_->workspace, state_, state_.last_synced_remote_revision,
                                             report_.drive_id));
        head_ = state_.last_synced_remote_revision;
        return queue_rest(payloads.envelopes, 0, error);
    }

    // Committed to the drive, or held there as a conflict: pushed either way.
    void accept(const Receipt& receipt, std::optional<std::uint64_t> local_sequence) {
        ++report_.pushed_revisions;
        const auto* committed = std::get_if<quenlatch_protocol::outcome::Committed>(&receipt.outcome);
        if (committed == nullptr) {
            // A conflict gives no revision to follow, so from here on the cursor must not move
            // with this push.
            in_step_ = false;
            return;
        }
        // The drive holds these paths as this workspace wrote them.
        state_.settle(written_paths(committed->revision));
        const std::uint64_t sequence = committed->revision.sequence;
        // With a head of 41, a commit numbered 42 keeps the push in step. A 44 means others
        // committed 42 and 43 in between, and once lost the step is not regained in this run.
        in_step_ = in_step_ && sequence == head_ + 1;
        head_ = std::max(head_, sequence);
        state_.remember_operation_id(committed->revision.operation_id);
        if (in_step_) {
            // Out of step, the cursor stays where it was, so the next pull still fetches the
            // revisions this workspace has not seen.
            state_.last_synced_remote_revision = sequence;
            // Queued envelopes carry no local sequence, so delivering one moves the remote cursor
            // alone.
            if (local_sequence) state_.local_synced_revision = *local_sequence;
        }
    }

    void refuse(const quenlatch_protocol::CommitRequest& request, const ProtocolError& error) {
        // The workspace now holds a change the drive lacks, so later commits no longer show that
        // both trees agree.
        in_step_ = false;
        const auto paths = written_paths(request);
        remote::hold_unsettled(state_.refused_by_drive,
                               RefusedRevision{request.operation_id, error.message(), {paths.begin(), paths.end()}});
    }

    // Queues envelopes[from...] behind whatever is queued, records the
    // failure, saves, and reports.
    Result<HostedPushReport> queue_rest(std::vector<std::pair<std::uint64_t, QueuedCommit>>& envelopes,
                                        std::size_t from, const ProtocolError& error) {
        std::vector<QueuedCommit> rest;
        for (std::size_t i = from; i < envelopes.size(); ++i) {
            rest.push_back(envelopes[i].second);
            // Queued revisions count as pushed because the queue now carries them; otherwise the
            // next push would build them a second time.
            state_.last_pushed_local_revision = std::max(state_.last_pushed_local_revision, envelopes[i].first);
        }
        QL_CHECK(queue_.push_envelopes(std::move(rest)));
        report_.refused = state_.refused_by_drive;
        report_.diverged = state_.diverged;
        note_last_error(state_, error);
        QL_CHECK(state_.save(directory_));
        report_.queued_offline = queue_.len();
        report_.remote_head_revision = head_;
        return report_;
    }

    const remote::HostedSyncClient& client_;
    std::shared_ptr<SharedWorkspace> workspace_;
    std::filesystem::path directory_;
    OfflineCommitQueue queue_;
    HostedSyncState state_;
    HostedPushReport report_;
    // The highest drive revision known to this push.
    std::uint64_t head_ = 0;
    // True while each drive revision up to `head_` is one this workspace has seen or has just
    // pushed.
    bool in_step_ = false;
};

}  // namespace

// Queue and state are both opened after the sync lock is taken, so they reflect what the previous
// push or pull saved. The lock lasts until the push has returned, while the workspace mutex is
// released as soon as the root is read.
Result<HostedPushReport> push_workspace(const remote::HostedSyncClient& client,
                                        const std::shared_ptr<SharedWorkspace>& workspace) {
    std::filesystem::path directory;
    {
        std::lock_guard lock(workspace->mutex);
        directory = workspace->workspace.root();
    }
    QL_TRY(const SyncLock serialised, SyncLock::acquire(directory));
    const std::string& drive_id = client.config().drive_id;
    QL_TRY(auto queue, OfflineCommitQueue::open(directory, drive_id));
    QL_TRY(auto state, HostedSyncState::load(directory, drive_id));
    return Push(client, workspace, std::move(directory), std::move(queue), std::move(state)).run_saving();
}

}  // namespace quenlatch_daemon::sync
