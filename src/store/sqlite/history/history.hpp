#pragma once

// The revision history as stored in `revisions`.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records/revision.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::Revision;

// The revision columns in the order read_revision_row reads them.
inline constexpr std::string_view kRevisionColumns =
    "sequence, hash, parent_hash, tree_hash, timestamp, operation_id, actor, changes";

// One row as stored, the sequence signed, actor and changes still JSON:
// views into the current row of a statement (valid until its next step), or
// into a RevisionRow that owns the texts.
struct RevisionRowView {
    std::int64_t sequence = 0;
    std::string_view hash;
    std::string_view parent_hash;
    std::string_view tree_hash;
    std::string_view timestamp;
    std::string_view operation_id;
    std::string_view actor;
    std::string_view changes;
};

struct RevisionRow {
    explicit RevisionRow(const RevisionRowView& view);
    RevisionRowView view() const;

    std::int64_t sequence = 0;
    std::string hash, parent_hash, tree_hash, timestamp, operation_id, actor, changes;
};

// Every column type checked; a wrong one is a database error.
Result<RevisionRowView> read_revision_row(const Statement& statement);
// Integrity "negative revision sequence {}", or "stored JSON invalid: {}"
// when the actor or the changes do not read.
Result<Revision> to_revision(const RevisionRowView& row);

// The statement that reads the whole history, ascending.
Result<Statement> select_all_revisions(Connection& connection);

// Every revision, ascending. All rows are read before any is decoded.
Result<std::vector<Revision>> all_revisions(Connection& connection);

// The newest `limit` revisions, newest first, reading only those rows; the
// limit is clamped to 1..1000.
Result<std::vector<Revision>> newest_revisions(Connection& connection, std::uint64_t limit);

// The revisions above `after`, oldest first, at most `limit` (clamped to
// 1..1000), so that a caller can page through any range.
Result<std::vector<Revision>> revisions_after(Connection& connection, std::uint64_t after, std::uint64_t limit);

}  // namespace quenlatch_store::sqlite
