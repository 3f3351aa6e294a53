/*
 * Keeps a deque of queued commits in memory and mirrors it to one JSON file in the workspace. open
 * reads and checks that file once and hands the entries to a queue object, which answers reads
 * from memory from then on. Pushes and pops change the deque first, then rewrite the whole file
 * through persist, and undo the change in memory when the write fails. The public methods do the
 * locking, and persist relies on its caller holding the mutex.
 */
#include "hosted/remote/offline_queue.hpp"

#include <set>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "hosted/file_read.hpp"
#include "crypto/keys/key_files.hpp"
#include "hosted/remote/sync_state.hpp"
#include "platform/file_descriptor.hpp"

namespace quenlatch_daemon::remote {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

// Both forms the file may hold: entries, or bare commit requests.
Result<std::deque<QueuedCommit>> parse_entries(std::string_view text) {
    auto entries = quenlatch_protocol::json::from_text<std::vector<QueuedCommit>>(text);
    if (entries) return std::deque<QueuedCommit>(std::make_move_iterator(entries->begin()),
                                                 std::make_move_iterator(entries->end()));
    auto requests = quenlatch_protocol::json::from_text<std::vector<quenlatch_protocol::CommitRequest>>(text);
    // When neither form fits, the error of the first attempt is the one returned, so the message
    // speaks of the entry form.
    if (!requests) return fail(entries.error());
    std::deque<QueuedCommit> converted;
    // A bare request has no content identities and no drive id; open fills in the drive id when it
    // was given one.
    for (auto& request : *requests) converted.push_back(QueuedCommit{std::move(request), {}, std::nullopt});
    return converted;
}

// "offline-commits.json.unreadable-20260102T030405Z", or with a counter when that is taken.
Result<fs::path> move_aside(const fs::path& path) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    // The stamp counts whole seconds, so a second file set aside within the same second gets "-1",
    // the next "-2", up to "-99".
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path aside = path;
        aside += ".unreadable-" + std::string(stamp) + (attempt == 0 ? "" : "-" + std::to_string(attempt));
        std::error_code exists;
        // rename replaces an existing target without notice, so a taken name is skipped to keep
        // the earlier copy.
        if (fs::exists(aside, exists)) continue;
        if (std::rename(path.c_str(), aside.c_str()) != 0) return fail(quenlatch_platform::errno_error(errno));
        return aside;
    }
    return fail(ProtocolError::unavailable("no free name to keep " + path.string() + " aside"));
}

}  // namespace

Result<OfflineCommitQueue> OfflineCommitQueue::open(const fs::path& workspace, std::optional<std::string> drive_id) {
    const fs::path path = workspace / kOfflineQueueFile;
    QL_TRY(const std::optional<std::string> text, read_if_present(path));
    std::deque<QueuedCommit> entries;
    if (text) {
        auto parsed = parse_entries(*text);
        if (!parsed) {
            // The file is renamed before the error is returned, so the next open finds nothing at
            // this path and starts with an empty queue. If the rename fails, that error is
            // returned instead.
            QL_TRY(const fs::path aside, move_aside(path));
            return fail(ProtocolError::integrity("offline commit queue " + std::string(kOfflineQueueFile) +
                                                 " could not be read and was kept as " + aside.filename().string() +
                                                 ": " + parsed.error().message()));
        }
        entries = std::move(*parsed);
    }
    if (drive_id) {
        // One entry for another drive refuses the whole queue. Entries without an id adopt the
        // requested drive, in memory only; the file gets the id with the next rewrite.
        for (QueuedCommit& entry : entries) {
            if (entry.drive_id && *entry.drive_id != *drive_id)
                return fail(other_drive(kOfflineQueueFile, *entry.drive_id, *drive_id));
            entry.drive_id = *drive_id;
        }
    }
    return OfflineCommitQueue(path, std::move(drive_id), std::move(entries));
}

std::size_t OfflineCommitQueue::len() const {
    std::lock_guard lock(*mutex_);
    return entries_.size();
}

// Locks through len(), so code that already holds mutex_ must test entries_ directly: std::mutex
// is not recursive.
bool OfflineCommitQueue::is_empty() const { return len() == 0; }

std::optional<QueuedCommit> OfflineCommitQueue::peek_front() const {
    std::lock_guard lock(*mutex_);
    // front() on an empty deque is undefined, hence the check. The caller gets a copy, and the
    // entry stays queued until it is popped.
    if (entries_.empty()) return std::nullopt;
    return entries_.front();
}

std::vector<std::string> OfflineCommitQueue::operation_ids() const {
    std::lock_guard lock(*mutex_);
    std::vector<std::string> ids;
    for (const QueuedCommit& entry : entries_) ids.push_back(entry.request.operation_id);
    return ids;
}

std::vector<QueuedCommit> OfflineCommitQueue::entries() const {
    std::lock_guard lock(*mutex_);
    return {entries_.begin(), entries_.end()};
}

// Goes through the batch method so that the duplicate check, the drive id and the rollback are
// handled in one place.
Result<std::size_t> OfflineCommitQueue::push_envelope(QueuedCommit entry) {
    std::vector<QueuedCommit> one;
    one.push_back(std::move(entry));
    return push_envelopes(std::move(one));
}

Result<std::size_t> OfflineCommitQueue::push_envelopes(std::vector<QueuedCommit> batch) {
    std::lock_guard lock(*mutex_);
    std::set<std::string> queued;
    for (const QueuedCommit& entry : entries_) queued.insert(entry.request.operation_id);
    const std::size_t before = entries_.size();
    for (QueuedCommit& entry : batch) {
        // The set starts with the queued ids and grows with the batch, so repeats inside the batch
        // are dropped too: with A queued, the batch B, A, B adds a single B.
        if (!queued.insert(entry.request.operation_id).second) continue;
        // The queue's drive replaces whatever id the entry came with; a queue opened without a
        // drive leaves it alone.
        if (drive_id_) entry.drive_id = drive_id_;
        entries_.push_back(std::move(entry));
    }
    // Nothing but duplicates, or an empty batch: the file is already right and is not rewritten.
    if (entries_.size() == before) return entries_.size();
    if (auto written = persist(); !written) {
        // New entries were appended at the back, so cutting to the old length removes exactly
        // those.
        entries_.resize(before);
        return fail(written.error());
    }
    return entries_.size();
}

Result<std::optional<QueuedCommit>> OfflineCommitQueue::pop_front_envelope() {
    QL_TRY(auto removed, pop_front_envelopes(1));
    if (removed.empty()) return std::optional<QueuedCommit>();
    return std::optional<QueuedCommit>(std::move(removed.front()));
}

Result<std::vector<QueuedCommit>> OfflineCommitQueue::pop_front_envelopes(std::size_t count) {
    std::lock_guard lock(*mutex_);
    std::vector<QueuedCommit> removed;
    // A count larger than the queue takes what there is.
    while (removed.size() < count && !entries_.empty()) {
        removed.push_back(std::move(entries_.front()));
        entries_.pop_front();
    }
    if (auto written = persist(); !written) {
        // Goes backwards to restore the order: after removing A and B, B is put back first and
        // then A in front of it.
        for (auto entry = removed.rbegin(); entry != removed.rend(); ++entry) entries_.push_front(std::move(*entry));
        return fail(written.error());
    }
    return removed;
}

// The caller must hold mutex_: entries_ is read here without locking, and taking the lock again
// would deadlock pushes and pops.
Result<void> OfflineCommitQueue::persist() const {
    const std::vector<QueuedCommit> all(entries_.begin(), entries_.end());
    return quenlatch_crypto::keys::write_private_file(path_, quenlatch_protocol::json::to_compact(all));
}

}  // namespace quenlatch_daemon::remote
