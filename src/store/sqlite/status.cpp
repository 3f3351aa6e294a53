/*
 * Builds the workspace status report, and refuses to give one when the stored history does not
 * hold together. The reads go from the revision count to the last revision, then to the workspace
 * row and the open conflicts, and the tip found early on is what the later head check compares
 * with. A tip above revision 0 goes through verify_revision_tip, a lone genesis through
 * check_lone_genesis; both are given the caller's tree hash function, so a cached hash can take
 * the place of a full read. The first failed read or check ends the call with its error.
 */
#include "store/sqlite/status.hpp"

#include <optional>
#include <string>

#include "core/hash.hpp"
#include "protocol/utf8.hpp"
#include "store/sqlite/history/history.hpp"
#include "store/sqlite/schema.hpp"
#include "store/sqlite/tree/tree_hash.hpp"
#include "store/sqlite/history/verify.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::Authority;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Revision;
using quenlatch_protocol::WorkspaceStatus;

namespace {

// An aggregate such as count(*) yields one row even when nothing matches, so an empty table
// arrives here as 0 and not as a missing row.
Result<std::int64_t> count(Connection& connection, std::string_view sql) {
    QL_TRY(Statement statement, connection.prepare(sql));
    QL_CHECK(statement.require_row());
    return statement.integer(0);
}

Result<std::int64_t> revision_count(Connection& connection) {
    return count(connection, "SELECT count(*) FROM revisions");
}

// A history of the genesis revision alone has no parent to check against.
Result<void> check_lone_genesis(Connection& connection, const Revision& genesis, const StoredTreeHash& tree_hash) {
    if (genesis.operation_id != "init" || !genesis.parent_hash.empty() || !genesis.changes.empty())
        return fail(ProtocolError::integrity("genesis revision metadata is invalid"));
    QL_TRY(const std::string computed, tree_hash(connection, 0));
    if (computed != genesis.tree_hash)
        return fail(ProtocolError::integrity("revision 0 tree hash mismatch: computed " + computed + ", stored " +
                                             genesis.tree_hash));
    // The stored tree hash goes in, which by now equals the one computed from the rows, so a match
    // here ties the revision hash to the actual tree as well.
    const std::string hash = quenlatch_core::hash::revision_hash("", genesis.tree_hash, 0, genesis.timestamp,
                                                                 genesis.operation_id, genesis.actor, genesis.changes);
    if (hash != genesis.hash) return fail(ProtocolError::integrity("revision 0 hash mismatch"));
    return {};
}

// The match is exact. A text outside these three is an integrity error, not a default, so a new
// authority has to be added here before a row carrying it can be reported.
Result<Authority> authority_from_text(std::string_view text) {
    if (text == "local") return Authority::Local;
    if (text == "fenced") return Authority::Fenced;
    if (text == "remote") return Authority::Remote;
    return fail(ProtocolError::integrity("unknown authority"));
}

// Owns its texts, so it outlives the statement it was read from. The numbers keep SQLite's signed
// form until status converts them.
struct WorkspaceRow {
    std::string id;
    std::int64_t head = 0;
    std::int64_t catalog = 0;
    std::int64_t epoch = 0;
    std::string authority;
};

Result<WorkspaceRow> read_workspace_row(Connection& connection) {
    QL_TRY(Statement statement,
           connection.prepare("SELECT id, head, catalog, epoch, authority FROM workspace WHERE singleton = 1"));
    QL_CHECK(statement.require_row());
    WorkspaceRow row;
    QL_TRY(const std::string_view id, statement.text(0));
    row.id.assign(id);
    QL_TRY(row.head, statement.integer(1));
    QL_TRY(row.catalog, statement.integer(2));
    QL_TRY(row.epoch, statement.integer(3));
    QL_TRY(const std::string_view authority, statement.text(4));
    row.authority.assign(authority);
    return row;
}

// The tip is the row with the highest sequence, whatever order the rows were inserted in.
Result<RevisionRow> read_last_revision(Connection& connection) {
    static const std::string sql =
        "SELECT " + std::string(kRevisionColumns) + " FROM revisions ORDER BY sequence DESC LIMIT 1";
    QL_TRY(Statement statement, connection.prepare(sql));
    QL_CHECK(statement.require_row());
    QL_TRY(const RevisionRowView row, read_revision_row(statement));
    return RevisionRow(row);
}

}  // namespace

Result<WorkspaceStatus> status(Connection& connection, const std::filesystem::path& root,
                               std::string_view key_provider, const StoredTreeHash& tree_hash) {
    // Every read below sees one snapshot: another process's commit between
    // two of them would otherwise look like a broken chain.
    std::optional<Transaction> snapshot;
    if (!connection.in_transaction()) {
        QL_TRY(Transaction read, Transaction::begin_read(connection));
        // Moved out of the block so that the read transaction lasts until the function returns,
        // early error returns included.
        snapshot.emplace(std::move(read));
    }
    QL_TRY(const std::int64_t rows, revision_count(connection));
    if (rows < 1) return fail(ProtocolError::integrity("revision history is empty; genesis revision is missing"));
    QL_TRY(RevisionRow last_row, read_last_revision(connection));
    const std::int64_t last_sequence = last_row.sequence;
    // Sequences count from 0, so a tip of 4 needs 5 rows; with only 4 rows a revision is missing.
    if (last_sequence >= 0 && last_sequence + 1 != rows)
        return fail(ProtocolError::integrity("revision sequence is not contiguous: tip " +
                                             std::to_string(last_sequence) + " with " + std::to_string(rows) +
                                             " rows"));
    QL_TRY(const Revision last, to_revision(last_row.view()));  // refuses a negative sequence
    if (last.sequence != 0) {
        QL_CHECK(verify_revision_tip(connection, last, tree_hash));
    } else {
        QL_CHECK(check_lone_genesis(connection, last, tree_hash));
    }

    QL_TRY(const WorkspaceRow row, read_workspace_row(connection));
    // The sign is tested before the cast, which would turn -1 into a huge unsigned number.
    if (row.head < 0 || static_cast<std::uint64_t>(row.head) != last.sequence)
        return fail(ProtocolError::integrity("workspace head " + std::to_string(row.head) +
                                             " does not match the retained revision chain tip " +
                                             std::to_string(last.sequence)));
    QL_TRY(const std::int64_t open_conflicts,
           count(connection, "SELECT count(*) FROM conflicts WHERE resolved_by IS NULL"));
    QL_TRY(const Authority authority, authority_from_text(row.authority));

    // Sequence and hashes come from the revision just checked, not from the workspace row. The
    // root is made into UTF-8 text with losses allowed, so it is for display and need not name the
    // same path again.
    return WorkspaceStatus{
        .workspace_id = row.id,
        .root = quenlatch_protocol::utf8::lossy(root.native()),
        .head_revision = last.sequence,
        .head_hash = last.hash,
        .tree_hash = last.tree_hash,
        .catalog_watermark = static_cast<std::uint64_t>(row.catalog),
        .authority_epoch = static_cast<std::uint64_t>(row.epoch),
        .authority = authority,
        .key_provider = std::string(key_provider),
        .open_conflicts = static_cast<std::uint64_t>(open_conflicts),
        .revision_count = static_cast<std::uint64_t>(rows),
        .schema_version = kSchemaVersion,
    };
}

}  // namespace quenlatch_store::sqlite
