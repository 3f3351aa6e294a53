// What happens to a held-back commit afterwards: listing, loading with its
// candidate, resolving by a merged commit, retrying a memory save, and
// discarding. The rights for resolving and discarding are those of the
// presented grant narrowed by the stored ones, never the caller's own claim.

#include <utility>
#include <variant>

#include "store/sqlite/conflicts/conflicts.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

namespace op = quenlatch_protocol::op;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Conflict;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Receipt;

namespace {

// A bare "MEMORY.md" is not an index path, because the suffix includes the slash:
// "notes/MEMORY.md" matches, "notes/OLD_MEMORY.md" does not.
bool is_memory_index_path(std::string_view path) {
    return path == "memory/pilot/MEMORY.md" || path.ends_with("/MEMORY.md");
}

// The written files of a request other than memory index files, in request order.
std::vector<const op::Write*> fact_writes(const CommitRequest& request) {
    // The pointers lead into the request's own operations, so the request must stay alive and
    // unchanged while the list is in use.
    std::vector<const op::Write*> writes;
    for (const auto& operation : request.operations)
        if (const auto* write = std::get_if<op::Write>(&operation); write && !is_memory_index_path(write->path))
            writes.push_back(write);
    return writes;
}

// Compares the writes pair by pair in request order, so the same files in another order count as
// different. The four-iterator form of std::equal also checks the lengths: an added or dropped
// write gives false and never reads past the shorter list. Writes to index files are left out
// beforehand, so their bytes may differ.
bool same_fact_writes(const CommitRequest& left, const CommitRequest& right) {
    const auto left_writes = fact_writes(left);
    const auto right_writes = fact_writes(right);
    return std::equal(
        left_writes.begin(), left_writes.end(), right_writes.begin(), right_writes.end(),
        [](const op::Write* a, const op::Write* b) { return a->path == b->path && a->bytes == b->bytes; });
}

}  // namespace

// Lists resolved and discarded conflicts along with open ones, earliest created_at first; their
// candidates stay unset, so no sealed request is opened here.
Result<std::vector<Conflict>> Workspace::conflicts() {
    QL_TRY(auto statement,
           connection_.prepare("SELECT " + std::string(kConflictColumns) + " FROM conflicts ORDER BY created_at"));
    std::vector<Conflict> listed;
    for (;;) {
        QL_TRY(const bool row, statement.step());
        if (!row) return listed;
        QL_TRY(Conflict conflict, conflict_from_row(statement));
        listed.push_back(std::move(conflict));
    }
}

// Searches the full list for the id and opens the sealed request only for the one that matches.
Result<Conflict> Workspace::conflict(std::string_view conflict_id) {
    QL_TRY(auto listed, conflicts());
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const Conflict& conflict) { return conflict.conflict_id == conflict_id; });
    if (found == listed.end()) return fail(ProtocolError::not_found("conflict"));
    Conflict loaded = std::move(*found);
    QL_TRY(loaded.candidate, open_candidate(connection_, loaded.conflict_id, keys_));
    return loaded;
}

Result<Receipt> Workspace::resolve(std::string_view conflict_id, CommitRequest request, const Grant& grant) {
    // The effective grant decides the right to resolve, while commit_transaction below is handed
    // the grant as presented.
    QL_TRY(const Grant effective, effective_grant(request.actor.actor, grant));
    if (!effective.resolve) return fail(ProtocolError::permission("resolve grant required"));
    QL_TRY(const Conflict loaded, conflict(conflict_id));
    // A discarded conflict has resolved_by set too, so it is turned away here just like one
    // resolved by a commit.
    if (loaded.resolved_by) return fail(ProtocolError::conflict("conflict is already resolved"));
    return commit_transaction(std::move(request), grant, loaded.conflict_id, false);
}

Result<Receipt> Workspace::retry_compatible_memory(CommitRequest request, const Grant& grant,
                                                   std::string_view earlier_conflict) {
    QL_TRY(const Conflict earlier, conflict(earlier_conflict));
    if (!earlier.candidate) return fail(ProtocolError::integrity("missing memory candidate"));
    // Refers into the loaded conflict, which stays in place until the commit call returns.
    const CommitRequest& candidate = *earlier.candidate;
    // The retry may bring a new base or new index bytes, but must write the same facts under the
    // same actor and operation id as the held candidate. The comparison comes before the request
    // is moved into the commit.
    if (!same_fact_writes(request, candidate) || request.actor.actor != candidate.actor.actor ||
        request.operation_id != candidate.operation_id)
        return fail(ProtocolError::conflict("memory retry must preserve actor, operation ID and fact bytes"));
    return commit_transaction(std::move(request), grant, earlier.conflict_id, true);
}

// The discard and the catalog statement each commit by themselves.
Result<void> Workspace::discard_conflict(std::string_view conflict_id, const Grant& grant,
                                         std::optional<std::string_view> actor) {
    QL_TRY(const Grant effective, effective_grant(actor, grant));
    if (!effective.resolve) return fail(ProtocolError::permission("resolve grant required to discard a conflict"));
    {
        // The value -1 marks a discard, as opposed to a revision that resolved the conflict. The
        // IS NULL condition tests and sets in one statement, so of two discards of the same
        // conflict only the first changes a row.
        QL_TRY(auto statement, connection_.prepare("UPDATE conflicts SET resolved_by = -1, pinned = 0 "
                                                   "WHERE id = ?1 AND resolved_by IS NULL"));
        QL_CHECK(statement.bind(1, conflict_id));
        QL_CHECK(statement.run());
    }
    // The count has to be read before the catalog update, which would replace it with its own. An
    // id that matches no row also leaves it at 0 and ends in this error, with the catalog number
    // unchanged.
    if (connection_.changes() != 1) return fail(ProtocolError::conflict("conflict was already resolved or discarded"));
    return connection_.execute("UPDATE workspace SET catalog = catalog + 1");
}

}  // namespace quenlatch_store::sqlite
