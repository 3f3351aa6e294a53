/*
 * Loads revisions from the database in two steps: each row is first taken as views into the
 * statement, then decoded from JSON into a Revision. The queries share one column list, whose
 * order read_revision_row relies on. The list functions copy the rows in between, because the
 * views end with the statement's next step, while a caller that streams can use the views
 * directly.
 */
#include "store/sqlite/history/history.hpp"

#include <algorithm>

#include "store/sqlite/json.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::Actor;
using quenlatch_protocol::Change;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// The most revisions one limited query returns, whatever the caller asks for.
constexpr std::uint64_t kMaxRevisionLimit = 1000;

}  // namespace

// Copies each text, so the row outlives the statement's next step.
RevisionRow::RevisionRow(const RevisionRowView& view)
    : sequence(view.sequence),
      hash(view.hash),
      parent_hash(view.parent_hash),
      tree_hash(view.tree_hash),
      timestamp(view.timestamp),
      operation_id(view.operation_id),
      actor(view.actor),
      changes(view.changes) {}

// The views point into this object's strings, so it must stay alive and unchanged while they are
// used.
RevisionRowView RevisionRow::view() const {
    return {sequence, hash, parent_hash, tree_hash, timestamp, operation_id, actor, changes};
}

Result<RevisionRowView> read_revision_row(const Statement& statement) {
    RevisionRowView row;
    QL_TRY(row.sequence, statement.integer(0));
    // Column n goes to texts[n - 1], as column 0 is the integer sequence. A change to
    // kRevisionColumns must be matched here.
    std::string_view* const texts[] = {&row.hash,         &row.parent_hash, &row.tree_hash, &row.timestamp,
                                       &row.operation_id, &row.actor,       &row.changes};
    for (int column = 1; column <= 7; ++column) {
        QL_TRY(*texts[column - 1], statement.text(column));
    }
    return row;
}

Result<Revision> to_revision(const RevisionRowView& row) {
    // Checked before the cast below, which would turn -1 into 2^64 - 1.
    if (row.sequence < 0)
        return fail(ProtocolError::integrity("negative revision sequence " + std::to_string(row.sequence)));
    QL_TRY(Actor actor, from_json<Actor>(row.actor));
    QL_TRY(std::vector<Change> changes, from_json<std::vector<Change>>(row.changes));
    return Revision{
        .sequence = static_cast<std::uint64_t>(row.sequence),
        .hash = std::string(row.hash),
        .parent_hash = std::string(row.parent_hash),
        .tree_hash = std::string(row.tree_hash),
        .timestamp = std::string(row.timestamp),
        .operation_id = std::string(row.operation_id),
        .actor = std::move(actor),
        .changes = std::move(changes),
    };
}

Result<Statement> select_all_revisions(Connection& connection) {
    static const std::string sql = "SELECT " + std::string(kRevisionColumns) + " FROM revisions ORDER BY sequence ASC";
    return connection.prepare(sql);
}

namespace {

// Every row of the statement is read before any is decoded.
Result<std::vector<Revision>> revisions_of(Statement& statement) {
    // Because reading comes first, a database failure on a late row is returned even if an earlier
    // row would not decode.
    std::vector<RevisionRow> rows;
    for (;;) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) break;
        QL_TRY(const RevisionRowView row, read_revision_row(statement));
        rows.emplace_back(row);
    }
    std::vector<Revision> revisions;
    revisions.reserve(rows.size());
    for (const auto& row : rows) {
        QL_TRY(Revision revision, to_revision(row.view()));
        revisions.push_back(std::move(revision));
    }
    return revisions;
}

}  // namespace

Result<std::vector<Revision>> all_revisions(Connection& connection) {
    QL_TRY(Statement statement, select_all_revisions(connection));
    return revisions_of(statement);
}

Result<std::vector<Revision>> newest_revisions(Connection& connection, std::uint64_t limit) {
    static const std::string sql =
        "SELECT " + std::string(kRevisionColumns) + " FROM revisions ORDER BY sequence DESC LIMIT ?1";
    QL_TRY(Statement statement, connection.prepare(sql));
    // A limit of 0 is raised to 1 and one of 5000 lowered to 1000, so neither is an error.
    QL_CHECK(statement.bind(1, std::clamp<std::uint64_t>(limit, 1, kMaxRevisionLimit)));
    return revisions_of(statement);
}

Result<std::vector<Revision>> revisions_after(Connection& connection, std::uint64_t after, std::uint64_t limit) {
    static const std::string sql = "SELECT " + std::string(kRevisionColumns) +
                                   " FROM revisions WHERE sequence > ?1 ORDER BY sequence ASC LIMIT ?2";
    QL_TRY(Statement statement, connection.prepare(sql));
    // Bound in order: `after` is ?1, the limit ?2. To page on, pass the last sequence received:
    // with contiguous rows, after 10 and limit 3 give 11 to 13, and the next call takes 13.
    QL_CHECK(statement.bind_all(after, std::clamp<std::uint64_t>(limit, 1, kMaxRevisionLimit)));
    return revisions_of(statement);
}

}  // namespace quenlatch_store::sqlite
