#include "store/sqlite/history/verify.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <thread>

#include "core/hash.hpp"
#include "crypto/envelope/parallel.hpp"
#include "store/sqlite/history/history.hpp"
#include "store/sqlite/history/row_batch.hpp"
#include "store/sqlite/tree/tree_hash.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Revision;

namespace {

std::string number(std::uint64_t value) { return std::to_string(value); }

// The revision a replay last took in, which the next one must follow.
struct Tip {
    std::uint64_t sequence = 0;
    std::string hash;
    std::string tree_hash;

    void take(std::uint64_t next_sequence, std::string_view next_hash, std::string_view next_tree_hash) {
        sequence = next_sequence;
        hash.assign(next_hash);
        tree_hash.assign(next_tree_hash);
    }
};

std::string hash_with_tree(const Revision& revision, std::string_view parent_hash, std::string_view tree_hash) {
    return quenlatch_core::hash::revision_hash(parent_hash, tree_hash, revision.sequence, revision.timestamp,
                                               revision.operation_id, revision.actor, revision.changes);
}

ProtocolError fields_altered(std::uint64_t sequence) {
    return ProtocolError::integrity("revision " + number(sequence) +
                                    " hash mismatch; actor, operation ID, changes, timestamp, or parent metadata"
                                    " was modified");
}

Result<void> check_genesis(const Revision& revision) {
    if (revision.sequence != 0)
        return fail(ProtocolError::integrity("revision history is truncated: genesis sequence must be 0, found " +
                                             number(revision.sequence)));
    if (revision.operation_id != "init")
        return fail(ProtocolError::integrity("revision 0 is not the genesis operation: " + revision.operation_id));
    if (!revision.parent_hash.empty())
        return fail(ProtocolError::integrity("genesis revision must have an empty parent hash"));
    if (!revision.changes.empty())
        return fail(ProtocolError::integrity("genesis revision must not contain changes"));
    return {};
}

Result<void> check_link(std::uint64_t sequence, std::string_view parent_hash, const Tip& parent) {
    if (sequence != parent.sequence + 1)
        return fail(ProtocolError::integrity("revision sequence is not contiguous: expected " +
                                             number(parent.sequence + 1) + " after " + number(parent.sequence) +
                                             ", found " + number(sequence)));
    if (parent_hash != parent.hash)
        return fail(ProtocolError::integrity("revision " + number(sequence) +
                                             " parent hash does not match revision " + number(parent.sequence) +
                                             " hash"));
    return {};
}

void apply_changes(ReplayedTreeHash& tree, const Revision& revision) {
    for (const auto& change : revision.changes) {
        if (change.before) tree.remove(change.before->path);
        if (change.after) tree.put(*change.after);
    }
}

// Tells a tree that differs from a revision whose other fields were altered.
Result<void> check_hashes(const Revision& revision, std::string_view parent_hash, const std::string& computed_tree) {
    const std::string with_stored_tree = hash_with_tree(revision, parent_hash, revision.tree_hash);
    if (computed_tree == revision.tree_hash) {
        if (with_stored_tree == revision.hash) return {};
        return fail(fields_altered(revision.sequence));
    }
    if (with_stored_tree == revision.hash || hash_with_tree(revision, parent_hash, computed_tree) == revision.hash)
        return fail(ProtocolError::integrity("revision " + number(revision.sequence) +
                                             " tree hash mismatch: computed " + computed_tree + ", stored " +
                                             revision.tree_hash));
    return fail(fields_altered(revision.sequence));
}

// One step of the replay on a decoded revision: against the previous one (or
// the genesis rules), its changes applied, its hashes compared.
Result<void> check_next(ReplayedTreeHash& tree, const std::optional<Tip>& previous, const Revision& revision) {
    if (!previous) {
        QL_CHECK(check_genesis(revision));
    } else {
        QL_CHECK(check_link(revision.sequence, revision.parent_hash, *previous));
        apply_changes(tree, revision);
    }
    return check_hashes(revision, previous ? std::string_view(previous->hash) : std::string_view(), tree.hash());
}

// The same step on a row read in place: the revision hash is taken over the
// entries' stored texts, which are the texts the full check writes again.
// True when every check passed; false when some hash differs, for the full
// check to word (the changes are applied by then).
Result<bool> check_in_place(ReplayedTreeHash& tree, const Tip& previous, const RevisionRowView& row,
                            const RowBatch::Prepared& prepared, std::string& computed_tree) {
    const auto sequence = static_cast<std::uint64_t>(row.sequence);
    QL_CHECK(check_link(sequence, row.parent_hash, previous));
    for (const auto& change : prepared.in_place.changes) {
        if (change.before) tree.remove(change.before->path);
        if (const auto& after = change.after)
            tree.put(after->path, after->kind, after->mode, after->content_id, after->symlink);
    }
    computed_tree = tree.hash();
    // The hash over the stored tree hash is the one that counts once the trees agree.
    return computed_tree == row.tree_hash && prepared.hash_agrees;
}

// The history is read once, front to back: a cache of a few pages (sized
// in bytes, whatever the file's page size), which stay in the processor's
// cache, reads it faster than the connection's own large one, which each
// page read would first have to allocate. The connection's size is given
// back afterwards.
class ScanCache {
public:
    explicit ScanCache(Connection& connection) : connection_(connection) {
        auto statement = connection.prepare("PRAGMA cache_size");
        if (!statement || !statement->require_row()) return;
        if (const auto size = statement->integer(0)) saved_ = *size;
        statement->reset();
        if (saved_ && !connection.execute("PRAGMA cache_size = -" + std::to_string(kKibibytes))) saved_.reset();
    }
    ~ScanCache() {
        if (saved_) (void)connection_.execute("PRAGMA cache_size = " + std::to_string(*saved_));
    }
    ScanCache(const ScanCache&) = delete;
    ScanCache& operator=(const ScanCache&) = delete;

private:
    static constexpr int kKibibytes = 256;
    Connection& connection_;
    std::optional<std::int64_t> saved_;
};

}  // namespace

Result<void> verify_revision_tip(Connection& connection, const Revision& revision, const StoredTreeHash& tree_hash) {
    const std::uint64_t sequence = revision.sequence;
    if (sequence == 0) return {};
    std::string parent_hash;
    {
        QL_TRY(Statement statement, connection.prepare("SELECT hash FROM revisions WHERE sequence = ?1"));
        QL_CHECK(statement.bind(1, sequence - 1));
        QL_CHECK(statement.require_row());
        QL_TRY(const std::string_view hash, statement.text(0));
        parent_hash.assign(hash);
    }
    if (parent_hash != revision.parent_hash)
        return fail(ProtocolError::integrity("revision " + number(sequence) + " parent hash does not match revision " +
                                             number(sequence - 1) + " hash"));
    QL_TRY(const std::string computed, tree_hash(connection, sequence));
    if (computed != revision.tree_hash)
        return fail(ProtocolError::integrity("revision " + number(sequence) + " tree hash mismatch: computed " +
                                             computed + ", stored " + revision.tree_hash));
    if (hash_with_tree(revision, parent_hash, revision.tree_hash) != revision.hash)
        return fail(ProtocolError::integrity("revision " + number(sequence) + " hash mismatch"));
    return {};
}

namespace {

// The replay's state and its first failures, taking one row after another.
struct Replay {
    ReplayedTreeHash tree;
    std::optional<Tip> previous;
    std::optional<ProtocolError> decode_error, check_error;
    std::uint64_t count = 0, in_place_count = 0;
    std::string computed_tree;

    void take(const RevisionRowView& row, const RowBatch::Prepared& prepared) {
        ++count;
        if (decode_error) return;
        if (prepared.readable_in_place && check_error) return;  // it decodes, and nothing more is checked
        const bool checked_in_place = prepared.readable_in_place && previous;
        if (checked_in_place) {
            auto checked = check_in_place(tree, *previous, row, prepared, computed_tree);
            if (!checked) {
                check_error = std::move(checked).error();
                return;
            }
            if (*checked) {
                ++in_place_count;
                previous->take(static_cast<std::uint64_t>(row.sequence), row.hash, row.tree_hash);
                return;
            }
        }
        auto revision = to_revision(row);
        if (!revision) {
            decode_error = std::move(revision).error();
            return;
        }
        if (check_error) return;
        // A hash that differed in place is worded on the tree as it now stands.
        auto checked = checked_in_place ? check_hashes(*revision, previous->hash, computed_tree)
                                        : check_next(tree, previous, *revision);
        if (!checked) check_error = std::move(checked).error();
        if (!previous) previous.emplace();
        previous->take(revision->sequence, revision->hash, revision->tree_hash);
    }
};

}  // namespace

// The history is streamed, a batch of rows at a time, in three stages: while
// the rows of one batch are checked in order, the next one is prepared on
// the other cores and the one after it is read. The answer is the one a read of the whole history
// followed by the checks would give: a database failure first, then the
// first row that does not decode, then the first failed check; so after a
// failed check the remaining rows are still read and decoded, only no longer
// checked. A row in the writer's own form is checked where it stands; any
// other row, and any row that fails a hash, is decoded and checked the full
// way.
Result<VerifiedRevisionChain> verify_revision_chain(Connection& connection) {
    namespace envelope = quenlatch_crypto::envelope;
    const unsigned threads = std::max(std::thread::hardware_concurrency(), 1u);
    std::vector<quenlatch_core::hash::RevisionHash> hashes(threads);
    std::array<RowBatch, 3> batches;
    Replay replay;
    const ScanCache scan_cache(connection);
    {
        QL_TRY(Statement statement, select_all_revisions(connection));
        QL_TRY(bool more, batches[0].fill(statement));
        envelope::parallel_for(batches[0].tasks(), threads,
                               [&](std::size_t task, unsigned worker) { batches[0].prepare(task, hashes[worker]); });
        if (more) {
            QL_TRY(more, batches[1].fill(statement));
        }
        for (std::size_t at = 0; batches[at % 3].size() > 0; ++at) {
            RowBatch& current = batches[at % 3];
            RowBatch& next = batches[(at + 1) % 3];
            RowBatch& after_next = batches[(at + 2) % 3];
            after_next.clear();
            const bool reading = more;
            std::optional<Result<bool>> read;
            {
                // One helper steps the statement meanwhile: the connection is no one else's.
                envelope::ParallelRun stage(1 + next.tasks(), threads, [&](std::size_t task, unsigned worker) {
                    if (task == 0) {
                        if (reading) read.emplace(after_next.fill(statement));
                    } else {
                        next.prepare(task - 1, hashes[worker]);
                    }
                });
                for (std::size_t row = 0; row < current.size(); ++row)
                    replay.take(current.row(row), current.prepared(row));
                stage.wait();
            }
            if (reading) {
                QL_TRY(more, std::move(*read));
            }
        }
    }
    if (replay.decode_error) return fail(std::move(*replay.decode_error));
    if (replay.count == 0) return fail(ProtocolError::integrity("revision history is empty; genesis revision is missing"));
    if (replay.check_error) return fail(std::move(*replay.check_error));

    const Tip& last = *replay.previous;
    QL_TRY(const std::string materialized, stored_tree_hash(connection, last.sequence));
    if (materialized != last.tree_hash)
        return fail(ProtocolError::integrity("revision " + number(last.sequence) + " tree hash mismatch: materialized " +
                                             materialized + ", stored " + last.tree_hash));
    return VerifiedRevisionChain{
        .head_hash = last.hash,
        .tree_hash = last.tree_hash,
        .head = last.sequence,
        .revision_count = replay.count,
        .checked_in_place = replay.in_place_count,
        .tree = std::move(replay.tree),
    };
}

}  // namespace quenlatch_store::sqlite
