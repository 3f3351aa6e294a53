/*
 * Carries out a commit plan against two tables: current_entries, which holds the live tree, and
 * entries, which holds history as ranges of revisions. Removals run first, then upserts, then the
 * revision row is added and the workspace head moved. Before a path is changed, its live version
 * is compared with the earlier entry named in the revision's changes, and a mismatch ends the run
 * with an error. Undoing the writes made up to that point is left to the caller's transaction.
 */
#include "store/sqlite/commit/apply_plan.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "store/sqlite/json.hpp"
#include "store/sqlite/tree/tree.hpp"

namespace quenlatch_store::sqlite {

namespace {

using quenlatch_protocol::Entry;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Revision;

// Empty when the path is not in the live tree, which callers treat differently: remove_path fails
// on it, while upsert_path expects it for a new path.
Result<std::optional<std::string>> current_version(Connection& connection, const std::string& path) {
    QL_TRY(auto statement, connection.prepare("SELECT version FROM current_entries WHERE path = ?1"));
    QL_CHECK(statement.bind(1, path));
    QL_TRY(const bool row_ready, statement.step());
    if (!row_ready) return std::optional<std::string>();
    QL_TRY(const std::string_view version, statement.text(0));
    return std::optional<std::string>(std::string(version));
}

// The pointer leads into the revision's own changes and is valid only as long as they are. Null
// means that no change records an earlier entry at this path, so the plan takes the path as new.
const Entry* first_before(const Revision& revision, const std::string& path) {
    for (const auto& change : revision.changes)
        if (change.before && change.before->path == path) return &*change.before;
    return nullptr;
}

// valid_to is inclusive: it names the last revision in which the row held. Revision 8 closes the
// old row at 7, and its replacement opens with valid_from 8, so the ranges neither overlap nor
// leave a gap.
Result<void> close_history_row(Connection& connection, const std::string& path, std::uint64_t sequence) {
    QL_TRY(auto statement,
           connection.prepare("UPDATE entries SET valid_to = ?2 WHERE path = ?1 AND valid_to IS NULL"));
    QL_CHECK(statement.bind_all(path, sequence - 1));
    return statement.run();
}

Result<void> remove_path(Connection& connection, const Revision& revision, const std::string& path) {
    QL_TRY(const auto current, current_version(connection, path));
    if (!current) return quenlatch_protocol::fail(ProtocolError::internal("Query returned no rows"));
    const Entry* before = first_before(revision, path);
    // Without the earlier entry there is nothing to check the live version against, so the delete
    // is refused rather than done unguarded.
    if (!before) return quenlatch_protocol::fail(ProtocolError::integrity("delete guard missing"));
    if (before->version != *current)
        return quenlatch_protocol::fail(ProtocolError::conflict("conditional delete guard failed for " + path));
    QL_CHECK(close_history_row(connection, path, revision.sequence));
    QL_TRY(auto statement, connection.prepare("DELETE FROM current_entries WHERE path = ?1 AND version = ?2"));
    QL_CHECK(statement.bind_all(path, *current));
    return statement.run();
}

// `replaced`: the plan removed the path's earlier node just before, so the
// path is empty now and its history row already closed.
Result<void> upsert_path(Connection& connection, const Revision& revision, const std::string& path,
                         const Entry& entry, bool replaced) {
    QL_TRY(const auto current, current_version(connection, path));
    const Entry* before = replaced ? nullptr : first_before(revision, path);
    // A path the plan believes new must still be absent: otherwise a second
    // history row would open beside the current one.
    const bool guard_holds = before ? current && *current == before->version : !current;
    if (!guard_holds)
        return quenlatch_protocol::fail(ProtocolError::conflict("conditional write guard failed for " + path));
    // Must come before the insert below: the update matches any open row of the path, so run
    // afterwards it would close the new row too, at a revision before its valid_from.
    if (before) QL_CHECK(close_history_row(connection, path, revision.sequence));

    const std::string kind(entry_kind_text(entry.kind));
    const auto mode = static_cast<std::int64_t>(entry.mode);
    {
        QL_TRY(auto statement,
               connection.prepare("INSERT INTO entries(path, node_id, version, node_version, kind, mode, length, "
                                  "content_id, file_version, symlink, valid_from, valid_to) "
                                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, NULL)"));
        QL_CHECK(statement.bind_all(entry.path, entry.node_id, entry.version, entry.node_version, kind, mode,
                                    entry.length, entry.content_id, entry.file_version, entry.symlink,
                                    revision.sequence));
        QL_CHECK(statement.run());
    }
    // The conflict clause lets one statement serve both cases: a new or just emptied path is
    // inserted, and a path still present is overwritten in place.
    QL_TRY(auto statement,
           connection.prepare("INSERT INTO current_entries(path, node_id, version, node_version, kind, mode, "
                              "length, content_id, file_version, symlink) "
                              "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                              "ON CONFLICT(path) DO UPDATE SET node_id = excluded.node_id, "
                              "version = excluded.version, node_version = excluded.node_version, "
                              "kind = excluded.kind, mode = excluded.mode, length = excluded.length, "
                              "content_id = excluded.content_id, file_version = excluded.file_version, "
                              "symlink = excluded.symlink"));
    QL_CHECK(statement.bind_all(entry.path, entry.node_id, entry.version, entry.node_version, kind, mode,
                                entry.length, entry.content_id, entry.file_version, entry.symlink));
    return statement.run();
}

Result<void> append_revision(Connection& connection, const Revision& revision) {
    {
        QL_TRY(auto statement,
               connection.prepare("INSERT INTO revisions(sequence, hash, parent_hash, tree_hash, timestamp, "
                                  "operation_id, actor, changes) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
        QL_CHECK(statement.bind_all(revision.sequence, revision.hash, revision.parent_hash, revision.tree_hash,
                                    revision.timestamp, revision.operation_id, json(revision.actor),
                                    json(revision.changes)));
        QL_CHECK(statement.run());
    }
    // The head moves only from the exact parent: revision 8 needs head 7 with the parent's hash.
    QL_TRY(auto statement,
           connection.prepare("UPDATE workspace SET head = ?1, head_hash = ?2, catalog = catalog + 1 "
                              "WHERE singleton = 1 AND head = ?3 AND head_hash = ?4"));
    QL_CHECK(statement.bind_all(revision.sequence, revision.hash, revision.sequence - 1, revision.parent_hash));
    QL_CHECK(statement.run());
    // An UPDATE that matches no row still succeeds in SQLite, so the change count is what shows
    // that the head was not the expected one.
    if (connection.changes() != 1)
        return quenlatch_protocol::fail(ProtocolError::integrity("revision head conditional update did not apply"));
    return {};
}

}  // namespace

// Removals go first because a path may be in both lists, when one node gives way to another. Its
// history is then closed and its live row gone before the upsert looks for an empty path. The
// binary search relies on plan.removals being sorted; a missed match would make the upsert look
// for the removed row and fail its guard.
Result<void> apply_plan(Connection& connection, const quenlatch_core::planner::CommitPlan& plan) {
    for (const auto& path : plan.removals) QL_CHECK(remove_path(connection, plan.revision, path));
    for (const auto& [path, entry] : plan.upserts)
        QL_CHECK(upsert_path(connection, plan.revision, path, entry, std::ranges::binary_search(plan.removals, path)));
    return append_revision(connection, plan.revision);
}

}  // namespace quenlatch_store::sqlite
