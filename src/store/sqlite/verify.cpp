/*
 * Checks that the stored revisions form an unbroken hash chain and that the trees they record are
 * the ones their changes produce. The full check streams the rows through one replayed tree,
 * holding each revision against the one before it, then compares the final tree hash with that of
 * the stored entries. The tip check looks at a single revision and its parent's stored hash, with
 * the caller supplying how the tree hash is computed. Neither opens a transaction, so a caller
 * that needs several reads to agree must hold one.
 */
#include "store/sqlite/verify.hpp"

#include <optional>
#include <string_view>

#include "core/hash.hpp"
#include "store/sqlite/history.hpp"
#include "store/sqlite/tree_hash.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Revision;

namespace {

std::string number(std::uint64_t value) { return std::to_string(value); }

// Recomputes a revision's hash with the parent and tree hashes given instead of the stored ones,
// so that check_hashes can try one tree hash against another while the remaining fields stay the
// same.
std::string hash_with_tree(const Revision& revision, std::string_view parent_hash, std::string_view tree_hash) {
    return quenlatch_core::hash::revision_hash(parent_hash, tree_hash, revision.sequence, revision.timestamp,
                                               revision.operation_id, revision.actor, revision.changes);
}

ProtocolError fields_altered(std::uint64_t sequence) {
    return ProtocolError::integrity("revision " + number(sequence) +
                                    " hash mismatch; actor, operation ID, changes, timestamp, or parent metadata"
                                    " was modified");
}

// The sequence is tested first, so a history that has lost its oldest rows and starts at 5 is
// reported as truncated, not as a bad genesis operation. The empty change list matters to the
// replay, which starts from an empty tree and applies nothing for this revision.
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

// With a parent at 4, a revision at 6 fails with "expected 5 after 4, found 6", and a repeated 4
// fails the same way.
Result<void> check_link(const Revision& revision, const Revision& parent) {
    if (revision.sequence != parent.sequence + 1)
        return fail(ProtocolError::integrity("revision sequence is not contiguous: expected " +
                                             number(parent.sequence + 1) + " after " + number(parent.sequence) +
                                             ", found " + number(revision.sequence)));
    if (revision.parent_hash != parent.hash)
        return fail(ProtocolError::integrity("revision " + number(revision.sequence) +
                                             " parent hash does not match revision " + number(parent.sequence) +
                                             " hash"));
    return {};
}

void apply_changes(ReplayedTreeHash& tree, const Revision& revision) {
    for (const auto& change : revision.changes) {
        // Remove comes before put: an edit names the same path on both sides, and the other order
        // would drop the new entry. A move from a.txt to b.txt removes a.txt and puts b.txt; a
        // change lacking one side does only the other half.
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
    // The trees differ here. If the record hashes correctly with either the stored or the computed
    // tree hash, the other fields agree with the revision hash and the tree is what to report; if
    // neither fits, another field was changed.
    if (with_stored_tree == revision.hash || hash_with_tree(revision, parent_hash, computed_tree) == revision.hash)
        return fail(ProtocolError::integrity("revision " + number(revision.sequence) +
                                             " tree hash mismatch: computed " + computed_tree + ", stored " +
                                             revision.tree_hash));
    return fail(fields_altered(revision.sequence));
}

// One step of the replay: the revision against the previous one (or the
// genesis rules), its changes applied, its hashes compared.
Result<void> check_next(ReplayedTreeHash& tree, const Revision* previous, const Revision& revision) {
    if (previous == nullptr) {
        QL_CHECK(check_genesis(revision));
    } else {
        QL_CHECK(check_link(revision, *previous));
        apply_changes(tree, revision);
    }
    return check_hashes(revision, previous != nullptr ? std::string_view(previous->hash) : std::string_view(),
                        tree.hash());
}

}  // namespace

Result<void> verify_revision_tip(Connection& connection, const Revision& revision, const StoredTreeHash& tree_hash) {
    const std::uint64_t sequence = revision.sequence;
    // Genesis has no parent row to compare with, and sequence - 1 below would wrap around for an
    // unsigned 0.
    if (sequence == 0) return {};
    std::string parent_hash;
    {
        QL_TRY(Statement statement, connection.prepare("SELECT hash FROM revisions WHERE sequence = ?1"));
        QL_CHECK(statement.bind(1, sequence - 1));
        QL_CHECK(statement.require_row());
        QL_TRY(const std::string_view hash, statement.text(0));
        // Copied because the view points into the statement's row, which is gone when this block
        // ends.
        parent_hash.assign(hash);
    }
    if (parent_hash != revision.parent_hash)
        return fail(ProtocolError::integrity("revision " + number(sequence) + " parent hash does not match revision " +
                                             number(sequence - 1) + " hash"));
    QL_TRY(const std::string computed, tree_hash(connection, sequence));
    if (computed != revision.tree_hash)
        return fail(ProtocolError::integrity("revision " + number(sequence) + " tree hash mismatch: computed " +
                                             computed + ", stored " + revision.tree_hash));
    // The stored tree hash equals the computed one by now, so a mismatch comes from the other
    // hashed fields or from the revision hash itself.
    if (hash_with_tree(revision, parent_hash, revision.tree_hash) != revision.hash)
        return fail(ProtocolError::integrity("revision " + number(sequence) + " hash mismatch"));
    return {};
}

// The history is streamed: one revision decoded, checked and applied at a
// time. The answer is the one a read of the whole history followed by the
// checks would give: a database failure first, then the first row that does
// not decode, then the first failed check; so after a failed check the
// remaining rows are still read and decoded, only no longer checked.
Result<VerifiedRevisionChain> verify_revision_chain(Connection& connection) {
    ReplayedTreeHash tree;
    std::optional<Revision> previous;
    std::optional<ProtocolError> decode_error, check_error;
    std::uint64_t count = 0;
    {
        QL_TRY(Statement statement, select_all_revisions(connection));
        for (;;) {
            QL_TRY(const bool row_ready, statement.step());
            if (!row_ready) break;
            QL_TRY(const RevisionRowView row, read_revision_row(statement));
            ++count;
            if (decode_error) continue;
            auto revision = to_revision(row);
            if (!revision) {
                decode_error = std::move(revision).error();
                continue;
            }
            if (check_error) continue;
            auto checked = check_next(tree, previous ? &*previous : nullptr, *revision);
            if (!checked) check_error = std::move(checked).error();
            previous = std::move(*revision);
        }
    }
    if (decode_error) return fail(std::move(*decode_error));
    if (count == 0) return fail(ProtocolError::integrity("revision history is empty; genesis revision is missing"));
    if (check_error) return fail(std::move(*check_error));

    // Set by now: there was at least one row, and without a decode or check error every row
    // reached the assignment in the loop, so this is the last one read.
    const Revision& last = *previous;
    // The replayed tree already matched last.tree_hash, so this comparison ties the stored entries
    // to the replay as well.
    QL_TRY(const std::string materialized, stored_tree_hash(connection, last.sequence));
    if (materialized != last.tree_hash)
        return fail(ProtocolError::integrity("revision " + number(last.sequence) + " tree hash mismatch: materialized " +
                                             materialized + ", stored " + last.tree_hash));
    // Sequences start at 0 and have no gaps, so the count is the head plus one: rows 0, 1 and 2
    // give head 2 and count 3.
    return VerifiedRevisionChain{
        .head_hash = last.hash,
        .tree_hash = last.tree_hash,
        .head = last.sequence,
        .revision_count = count,
    };
}

}  // namespace quenlatch_store::sqlite
