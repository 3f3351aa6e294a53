// The conditional commit: grants, replay, planning, then either a new
// revision or a recorded conflict, all in one transaction.

#include <map>
#include <optional>
#include <string>

#include "core/hash.hpp"
#include "core/path.hpp"
#include "core/planner/plan.hpp"
#include "crypto/envelope/manifest.hpp"
#include "crypto/envelope/seal.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/search/document_index.hpp"
#include "store/sqlite/commit/apply_plan.hpp"
#include "protocol/clock.hpp"
#include "store/sqlite/conflicts/conflicts.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/commit/plan_trees.hpp"
#include "store/sqlite/commit/receipts.hpp"
#include "store/sqlite/status.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "store/sqlite/uploads/uploads.hpp"
#include "store/sqlite/history/verify.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

namespace {

namespace op = quenlatch_protocol::op;
using quenlatch_core::planner::CommitPlan;
using quenlatch_core::planner::ContentIdentity;
using quenlatch_core::planner::PlanOutcome;
using quenlatch_protocol::CommitOutcome;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Receipt;

// Compared with the origin of the effective grant in commit_transaction; a match confines the
// commit to the memory and notes trees.
constexpr std::string_view kMemoryProfile = "grant-profile:memory";

// The slash in the prefixes keeps out siblings that merely start alike: "memory/a" passes and
// "memory-old/a" does not. The bare names are listed because the directories themselves have no
// slash.
bool memory_path_allowed(std::string_view path) {
    return path == "memory" || path == "notes" || path.starts_with("memory/") || path.starts_with("notes/");
}

// One blocked path refuses the whole request. Each path an operation names is checked, so an
// operation touching several cannot reach outside through one of them.
Result<void> check_memory_profile(const CommitRequest& request) {
    for (const auto& operation : request.operations)
        for (const auto path : operation.paths())
            if (!memory_path_allowed(path))
                return quenlatch_protocol::fail(ProtocolError::permission(
                    "memory grant profile only permits writes under memory/ or notes/ (blocked '" +
                    std::string(path) + "')"));
    return {};
}

// Called inside the write transaction, so the authority read here still holds when the commit
// lands.
Result<void> check_local_authority(Connection& connection) {
    QL_TRY(auto statement, connection.prepare("SELECT authority FROM workspace"));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::string_view authority, statement.text(0));
    if (authority != "local")
        return quenlatch_protocol::fail(
            ProtocolError::unavailable("workspace authority is fenced or hosted; local commits are disabled"));
    return {};
}

// An early check that spares the planning work; mark_resolved repeats the condition in its own
// update.
Result<void> check_conflict_open(Connection& connection, const std::string& conflict_id) {
    // resolved_by holds an integer once set; only whether it is set matters.
    QL_TRY(auto statement, connection.prepare("SELECT resolved_by IS NOT NULL FROM conflicts WHERE id = ?1"));
    QL_CHECK(statement.bind(1, conflict_id));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::int64_t resolved, statement.integer(0));
    if (resolved != 0) return quenlatch_protocol::fail(ProtocolError::conflict("conflict is already resolved"));
    return {};
}

// Clears the way for the same operation id to be planned afresh and recorded again by
// persist_operation. The conflict goes only while unresolved, so a resolved one stays on record.
Result<void> forget_earlier_attempt(Connection& connection, const CommitRequest& request,
                                    const std::string& conflict_id) {
    {
        QL_TRY(auto statement, connection.prepare("DELETE FROM operations WHERE actor = ?1 AND operation_id = ?2"));
        QL_CHECK(statement.bind_all(request.actor.actor, request.operation_id));
        QL_CHECK(statement.run());
    }
    QL_TRY(auto statement, connection.prepare("DELETE FROM conflicts WHERE id = ?1 AND resolved_by IS NULL"));
    QL_CHECK(statement.bind(1, conflict_id));
    return statement.run();
}

// The content id is derived from the bytes and the keys, while the file version is random, so
// writing the same bytes again still gets a file version of its own.
Result<ContentIdentity> identity_of(const WorkspaceKeys& keys, ByteView bytes) {
    QL_TRY(std::string file_version, random_uuid());
    return ContentIdentity{keys.content_id(bytes), std::move(file_version), bytes.size()};
}

// Keyed by the operation's position in the request. Operations that carry no content get no entry,
// so the positions may have gaps.
Result<std::map<std::uint64_t, ContentIdentity>> content_identities(Connection& connection,
                                                                    const CommitRequest& request,
                                                                    const WorkspaceKeys& keys) {
    std::map<std::uint64_t, ContentIdentity> identities;
    for (std::uint64_t index = 0; index < request.operations.size(); ++index) {
        const auto& operation = request.operations[index];
        if (const auto* write = std::get_if<op::Write>(&operation)) {
            QL_TRY(identities[index], identity_of(keys, write->bytes));
        } else if (const auto* link = std::get_if<op::Symlink>(&operation)) {
            // A link's target text is treated as its content, which gives it an identity like a
            // file's.
            QL_TRY(identities[index], identity_of(keys, quenlatch_crypto::bytes_of(link->target)));
        } else if (const auto* upload = std::get_if<op::WriteUpload>(&operation)) {
            // An upload takes the identity already fixed in its sealed manifest instead of drawing
            // a new file version, and so it has to be sealed before it can be committed.
            QL_TRY(const auto manifest, upload::sealed_manifest_on(connection, upload->upload_id));
            if (!manifest) return quenlatch_protocol::fail(ProtocolError::conflict("upload is not sealed"));
            identities[index] = ContentIdentity{manifest->keyed_digest, manifest->file_version,
                                                manifest->logical_length};
        }
    }
    return identities;
}

// Finds the file version that content_identities drew and the planner placed in the tree entry.
// Contents must be stored under that same id, or the entry would point at nothing. A change
// without a file version leaves the loop and ends in the same error as a path that is not found.
Result<std::string> planned_file_version(const CommitPlan& plan, const std::string& path) {
    for (const auto& change : plan.revision.changes)
        if (change.after && change.after->path == path) {
            if (!change.after->file_version) break;
            return *change.after->file_version;
        }
    return quenlatch_protocol::fail(ProtocolError::integrity("planner omitted file version"));
}

// Seals the bytes under the workspace id and file version, stores the resulting blobs, then adds
// the row that ties the version to its manifest. The digest is computed as in identity_of, and the
// length is that of the plain bytes, not of the sealed blobs.
Result<void> store_file_version(Connection& connection, const std::string& workspace_id, const WorkspaceKeys& keys,
                                const std::string& file_version, const op::Write& write) {
    QL_TRY(auto sealed, quenlatch_crypto::envelope::seal(workspace_id, file_version, write.bytes, keys));
    local_blob::LocalBlobStore blobs(connection, keys);
    for (const auto& blob : sealed.blobs) QL_CHECK(blobs.put(blob.blob_id, blob.sealed));
    QL_TRY(auto statement, connection.prepare("INSERT INTO file_versions(id, manifest, keyed_digest, length) "
                                              "VALUES(?1, ?2, ?3, ?4)"));
    QL_CHECK(statement.bind_all(file_version, quenlatch_crypto::envelope::canonical_text(sealed.manifest),
                                keys.content_id(write.bytes), static_cast<std::uint64_t>(write.bytes.size())));
    return statement.run();
}

// Stores every written file version; the bytes stay at hand for the index.
Result<void> write_contents(Connection& connection, const std::string& workspace_id, const WorkspaceKeys& keys,
                            const CommitRequest& request, const CommitPlan& plan, search::WrittenFiles& written) {
    // Symlinks have an identity but store nothing here. Uploads are persisted by their id, and
    // their bytes are not added to `written`.
    for (const auto& operation : request.operations) {
        if (const auto* write = std::get_if<op::Write>(&operation)) {
            // The plan names paths in their canonical form; the request may not.
            QL_TRY(const std::string path, quenlatch_core::path::canonical_path(write->path));
            QL_TRY(const std::string file_version, planned_file_version(plan, path));
            QL_CHECK(store_file_version(connection, workspace_id, keys, file_version, *write));
            written.emplace(file_version, write->bytes);
        } else if (const auto* upload = std::get_if<op::WriteUpload>(&operation)) {
            QL_CHECK(upload::persist_upload_version(connection, upload->upload_id));
        }
    }
    return {};
}

// Ties the conflict to the revision that settled it and unpins it. The repeated IS NULL condition
// means a conflict that is gone or already resolved changes no row, and the commit fails. The
// count has to be read before the next statement runs, as it describes the latest change.
Result<void> mark_resolved(Connection& connection, const std::string& conflict_id, std::uint64_t sequence) {
    {
        QL_TRY(auto statement, connection.prepare("UPDATE conflicts SET resolved_by = ?2, pinned = 0 "
                                                  "WHERE id = ?1 AND resolved_by IS NULL"));
        QL_CHECK(statement.bind_all(conflict_id, sequence));
        QL_CHECK(statement.run());
        if (connection.changes() != 1)
            return quenlatch_protocol::fail(ProtocolError::conflict("conflict resolution raced"));
    }
    return connection.execute("UPDATE workspace SET catalog = catalog + 1");
}

// The planner may have seen only part of the tree: the tree hash comes from
// the head tree cache, and the revision hash is taken over it.
Result<void> hash_from_cache(HeadTreeCache& cache, Connection& connection, std::uint64_t head,
                             quenlatch_protocol::Revision& revision) {
    // The tree hash must be set first, since the revision hash on the next line covers it.
    QL_TRY(revision.tree_hash, cache.apply(connection, head, revision.changes));
    revision.hash = quenlatch_core::hash::revision_hash(revision.parent_hash, revision.tree_hash, revision.sequence,
                                                        revision.timestamp, revision.operation_id, revision.actor,
                                                        revision.changes);
    return {};
}

// What the head tree cache took on during a commit stays only once it committed.
struct ForgetUnsettled {
    HeadTreeCache& cache;
    ~ForgetUnsettled() { cache.forget_unsettled(); }
};

// Read back from the table because the number of increments in a commit varies.
Result<std::uint64_t> catalog_counter(Connection& connection) {
    QL_TRY(auto statement, connection.prepare("SELECT catalog FROM workspace"));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::int64_t catalog, statement.integer(0));
    return static_cast<std::uint64_t>(catalog);
}

// Writes a given number rather than adding one, so the conflict branch can put the same number in
// its receipt.
Result<void> set_catalog(Connection& connection, std::uint64_t catalog) {
    QL_TRY(auto statement, connection.prepare("UPDATE workspace SET catalog = ?1 WHERE singleton = 1"));
    QL_CHECK(statement.bind(1, catalog));
    return statement.run();
}

}  // namespace

// Narrows the presented grant step by step, first by the principal's stored grant and then by the
// actor's. If the request presents read, write and resolve, the principal holds read and write,
// and the actor holds read, what is left is read, and commit_transaction refuses it.
Result<Grant> Workspace::effective_grant(std::optional<std::string_view> actor, const Grant& presented) {
    // The principal's own stored grant always bounds what it presents, and
    // the actor's, when it has one, bounds it further: the actor name is the
    // caller's choice and must never lift a ceiling. Without a stored grant
    // the principal holds no rights.
    std::optional<Grant> actor_grant;
    if (actor) {
        QL_TRY(actor_grant, get_grant(*actor));
    }
    QL_TRY(const auto principal_grant, get_grant(presented.principal));
    Grant no_rights;
    no_rights.principal = presented.principal;
    // A missing grant means different things for the two names: for the principal it leaves no
    // rights, for the actor it adds no further limit.
    Grant effective = principal_grant ? presented.intersect(*principal_grant) : no_rights;
    if (actor_grant) effective = effective.intersect(*actor_grant);
    return effective;
}

Result<Receipt> Workspace::commit(CommitRequest request, const Grant& grant) {
    return commit_transaction(std::move(request), grant, std::nullopt, false);
}

// Goes through the same steps as commit, including the writes and the check of the new revision,
// but returns before the transaction is committed. The receipt shows what a commit would give, and
// the database keeps none of it.
Result<Receipt> Workspace::rehearse_commit(CommitRequest request, const Grant& grant) {
    return commit_transaction(std::move(request), grant, std::nullopt, false, quenlatch_core::planner::kMaxOperations,
                              true);
}

// Checks rights first, then does the rest under one write transaction: replay, planning, and
// either recording a conflict or writing the revision. An early return leaves the transaction
// uncommitted, so a failure at any step undoes the earlier ones. With conflict_to_resolve set,
// retry_mode tells a new attempt at the conflicting operation from a commit that settles the
// conflict.
Result<Receipt> Workspace::commit_transaction(CommitRequest request, const Grant& grant,
                                              std::optional<std::string> conflict_to_resolve, bool retry_mode,
                                              std::size_t max_operations, bool rehearse) {
    QL_TRY(const Grant effective, effective_grant(request.actor.actor, grant));
    if (!effective.read || !effective.write)
        return quenlatch_protocol::fail(ProtocolError::permission(
            "commit requires read and write grants; olto-drive grants set " + request.actor.actor +
            " agent gives them"));
    if (conflict_to_resolve && !effective.resolve)
        return quenlatch_protocol::fail(ProtocolError::permission("resolve grant required to resolve conflicts"));
    // Tested on the effective grant, after the stored grants have been applied, not on the one
    // presented.
    if (effective.origin == kMemoryProfile) QL_CHECK(check_memory_profile(request));
    const std::string digest = request_digest(request);

    // Immediate rather than deferred: the write lock is waited for up front,
    // so a reader never has to upgrade a snapshot another process overtook.
    QL_TRY(auto transaction, Transaction::begin(connection_));
    // Declared after the transaction and so destroyed before it: on an early return the cache
    // drops what it took on, and then the transaction ends.
    const ForgetUnsettled unsettled{head_tree_};
    // Checked with the write lock held, so two callers cannot both find the same conflict open and
    // go on to resolve it.
    if (conflict_to_resolve) QL_CHECK(check_conflict_open(connection_, *conflict_to_resolve));
    QL_CHECK(connection_.set_busy_timeout(10'000));
    QL_CHECK(check_local_authority(connection_));
    auto replayed = replay(connection_, request, digest, keys_);
    // On a retry, a Conflict error from replay is expected: it stems from the earlier attempt,
    // whose records are removed so that planning can start over. Errors of another kind still end
    // the commit.
    if (!replayed && retry_mode && conflict_to_resolve &&
        replayed.error().kind() == quenlatch_protocol::ErrorKind::Conflict) {
        QL_CHECK(forget_earlier_attempt(connection_, request, *conflict_to_resolve));
    } else {
        QL_TRY(auto stored, std::move(replayed));
        // The operation was already carried out, so its stored receipt is returned and nothing is
        // written a second time.
        if (stored) return std::move(*stored);
    }

    // The status is read under the write lock, so the head cannot move between here and the
    // guarded update in append_revision.
    QL_TRY(const auto current, sqlite::status(connection_, root_, key_provider_, head_tree_.source()));
    // A base from the future would compare nothing against the head.
    if (request.base_revision > current.head_revision)
        return quenlatch_protocol::fail(ProtocolError::invalid(
            "base revision " + std::to_string(request.base_revision) + " is newer than the head revision " +
            std::to_string(current.head_revision)));
    QL_TRY(PlanTrees trees, plan_trees(connection_, request, current.head_revision));
    quenlatch_core::planner::PlanInput input;
    input.base_tree = std::move(trees.base);
    input.head_tree = std::move(trees.head);
    QL_TRY(input.identities, content_identities(connection_, request, keys_));
    // Copied, not moved: the request is still needed for storing contents and recording the
    // operation.
    input.request = request;
    input.head_hash = current.head_hash;
    input.timestamp = quenlatch_protocol::now();
    input.head_sequence = current.head_revision;
    input.instruct = effective.instruct;
    input.max_operations = max_operations;
    // Kept aside because the input is moved into the planner, and a recorded conflict should carry
    // the same time as the plan.
    const std::string timestamp = input.timestamp;
    QL_TRY(PlanOutcome outcome, quenlatch_core::planner::plan(std::move(input)));

    if (const auto* held = std::get_if<PlanOutcome::Conflict>(&outcome)) {
        QL_TRY(auto recording,
               record_conflict(connection_, request, held->message, current.head_revision, timestamp, keys_));
        // The same conflict is already on record, so the answer names the operation that recorded
        // it and leaves the catalog where it was. Returning without a commit is enough, as there
        // is nothing new to keep.
        if (!recording.newly_recorded) {
            Receipt answer{recording.conflict.operation_id, CommitOutcome::Conflict{std::move(recording.conflict)},
                           current.catalog_watermark};
            return answer;
        }
        QL_CHECK(set_catalog(connection_, current.catalog_watermark + 1));
        Receipt answer{request.operation_id, CommitOutcome::Conflict{recording.conflict},
                       current.catalog_watermark + 1};
        Receipt stored = answer;
        // The candidate is dropped from the stored copy only; the caller's answer still carries
        // it.
        std::get<CommitOutcome::Conflict>(stored.outcome).conflict.candidate.reset();
        QL_CHECK(persist_operation(connection_, request, digest, stored));
        // A rehearsal's transaction rolls back as it ends.
        if (rehearse) return answer;
        QL_CHECK(transaction.commit());
        // Settling has to follow the commit: had the commit failed, the cache would otherwise hold
        // a state the database never reached.
        head_tree_.settle(connection_);
        return answer;
    }

    CommitPlan& plan = std::get<PlanOutcome::Apply>(outcome).plan;
    // Must run before apply_plan, which writes both hashes into the revision row and the head.
    QL_CHECK(hash_from_cache(head_tree_, connection_, current.head_revision, plan.revision));
    search::WrittenFiles written;
    QL_CHECK(write_contents(connection_, id_, keys_, request, plan, written));
    // Needs the bytes gathered by write_contents. It is handed the plan's changes because the live
    // tree still shows the old state until apply_plan runs.
    QL_CHECK(search::index_changes_tx(connection_, id_, keys_, plan.revision.changes, written, parallelism_));
    QL_CHECK(apply_plan(connection_, plan));
    QL_CHECK(head_tree_.reread(connection_, plan.revision));
    // Done before the commit, so that a revision that fails the check is rolled back with
    // everything written for it.
    QL_CHECK(verify_revision_tip(connection_, plan.revision, head_tree_.source()));
    // A retry skips this step: forget_earlier_attempt may have deleted the conflict, and the
    // update would then match no row and fail the commit.
    if (conflict_to_resolve && !retry_mode)
        QL_CHECK(mark_resolved(connection_, *conflict_to_resolve, plan.revision.sequence));
    Receipt receipt{request.operation_id, CommitOutcome::Committed{plan.revision}, current.catalog_watermark + 1};
    QL_CHECK(persist_operation(connection_, request, digest, receipt));
    // Starting from 20, append_revision brings the counter to 21, and mark_resolved, when it runs,
    // to 22. The caller gets the number actually reached.
    QL_TRY(receipt.catalog_watermark, catalog_counter(connection_));
    // Returning this late means a rehearsal has also passed the write guards and the check of the
    // revision.
    if (rehearse) return receipt;
    QL_CHECK(transaction.commit());
    head_tree_.settle(connection_);
    return receipt;
}

}  // namespace quenlatch_store::sqlite
