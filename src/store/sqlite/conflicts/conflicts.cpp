/*
 * Stores held-back commits as rows with a sealed request, and reads them back. record_conflict
 * ties the steps together: it computes the keyed digest, looks for an open row of the same actor
 * and digest, checks the quota, then seals and inserts. Sealing and opening share one key and
 * label, so open_candidate can read what record_conflict wrote. A row counts as open while its
 * resolved_by is NULL, and both the duplicate search and the quota rest on that.
 */
#include "store/sqlite/conflicts/conflicts.hpp"

#include "core/hash.hpp"
#include "crypto/sealed.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/json.hpp"
#include "store/sqlite/commit/receipts.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Conflict;
using quenlatch_protocol::ProtocolError;

std::string candidate_digest(const CommitRequest& request, const quenlatch_crypto::keys::WorkspaceKeys& keys) {
    quenlatch_core::hash::Sha256 state;
    state.update(kRequestTag);
    // Joins the three parts by hand into one JSON array, so a base revision of 7 starts the text
    // with "[7,". With the operation id left out, the same change sent again under a new id gets
    // the same digest.
    state.update("[" + std::to_string(request.base_revision) + "," + json(request.read_dependencies) + "," +
                 json(request.operations) + "]");
    const std::string hex = quenlatch_core::hash::hex_digest(std::move(state));
    // The key is applied to the 64 hex characters, not to the 32 raw bytes; hashing the raw form
    // would match none of the stored digests.
    return keys.content_id(quenlatch_crypto::bytes_of(hex));
}

Result<Conflict> conflict_from_row(const Statement& statement) {
    Conflict conflict;
    // The numbers 0 to 8 are positions in kConflictColumns, so a column added or moved there must
    // be followed here. Text is read as views into the current row and copied into strings below,
    // since the conflict outlives that row.
    QL_TRY(const std::string_view id, statement.text(0));
    QL_TRY(const std::string_view actor, statement.text(1));
    QL_TRY(conflict.actor, from_json<quenlatch_protocol::Actor>(actor));
    QL_TRY(const std::string_view operation_id, statement.text(2));
    QL_TRY(const std::int64_t base_revision, statement.integer(3));
    QL_TRY(const std::int64_t comparison_head, statement.integer(4));
    QL_TRY(const std::string_view reason, statement.text(5));
    QL_TRY(const std::string_view created_at, statement.text(6));
    QL_TRY(const std::int64_t pinned, statement.integer(7));
    QL_TRY(const std::optional<std::int64_t> resolved_by, statement.optional_integer(8));
    conflict.conflict_id = std::string(id);
    conflict.operation_id = std::string(operation_id);
    conflict.base_revision = static_cast<std::uint64_t>(base_revision);
    conflict.comparison_head = static_cast<std::uint64_t>(comparison_head);
    conflict.reason = std::string(reason);
    conflict.created_at = std::string(created_at);
    conflict.pinned = pinned != 0;
    // NULL leaves the field unset, which means open. A stored -1 wraps around to
    // 18446744073709551615, the largest 64-bit value, and so can't be mistaken for an ordinary
    // revision.
    if (resolved_by) conflict.resolved_by = static_cast<std::uint64_t>(*resolved_by);
    return conflict;
}

Result<std::optional<Conflict>> find_duplicate_conflict(Connection& connection, std::string_view actor_json,
                                                        std::string_view digest) {
    // The actor is matched as JSON text, so the caller must serialize it just as record_conflict
    // does for the insert. Resolved and discarded rows don't match, so the same content can be
    // held again after either.
    QL_TRY(auto statement, connection.prepare("SELECT " + std::string(kConflictColumns) +
                                              " FROM conflicts WHERE actor = ?1 AND candidate_digest = ?2 "
                                              "AND resolved_by IS NULL"));
    QL_CHECK(statement.bind_all(actor_json, digest));
    QL_TRY(const bool row_ready, statement.step());
    if (!row_ready) return std::optional<Conflict>();
    QL_TRY(Conflict conflict, conflict_from_row(statement));
    return std::optional<Conflict>(std::move(conflict));
}

Result<CommitRequest> open_candidate(Connection& connection, std::string_view conflict_id,
                                     const quenlatch_crypto::keys::WorkspaceKeys& keys) {
    std::string sealed;
    {
        QL_TRY(auto statement, connection.prepare("SELECT sealed_request FROM conflicts WHERE id = ?1"));
        QL_CHECK(statement.bind(1, conflict_id));
        QL_CHECK(statement.require_row());
        QL_TRY(const std::string_view text, statement.text(0));
        // Copied because the view belongs to the statement, which ends with this block.
        sealed = std::string(text);
    }
    const auto key = local_blob::local_cache_key(keys);
    QL_TRY(const auto opened, quenlatch_crypto::open_secret(sealed, key, kCandidateSealingLabel));
    return from_json_bytes<CommitRequest>(opened);
}

namespace {

Result<std::uint64_t> open_conflict_count(Connection& connection, std::string_view actor_json) {
    QL_TRY(auto statement,
           connection.prepare("SELECT count(*) FROM conflicts WHERE actor = ?1 AND resolved_by IS NULL"));
    QL_CHECK(statement.bind(1, actor_json));
    // An aggregate without GROUP BY yields one row even when nothing matches, so an actor with no
    // open conflicts gets 0, not an error.
    QL_CHECK(statement.require_row());
    QL_TRY(const std::int64_t count, statement.integer(0));
    return static_cast<std::uint64_t>(count);
}

}  // namespace

Result<ConflictRecording> record_conflict(Connection& connection, const CommitRequest& request,
                                          std::string_view reason, std::uint64_t comparison_head,
                                          std::string_view created_at,
                                          const quenlatch_crypto::keys::WorkspaceKeys& keys) {
    const std::string digest = candidate_digest(request, keys);
    const std::string actor_json = json(request.actor);
    // The duplicate search comes before the quota check, so an actor already at the limit still
    // gets an answer when sending a held commit again.
    QL_TRY(auto duplicate, find_duplicate_conflict(connection, actor_json, digest));
    if (duplicate) {
        // The candidate is the stored request, not the one just passed in. The two may differ in
        // operation id and mode, which the digest leaves out, and the reason and comparison head
        // are likewise those of the first recording.
        QL_TRY(duplicate->candidate, open_candidate(connection, duplicate->conflict_id, keys));
        return ConflictRecording{std::move(*duplicate), false};
    }
    QL_TRY(const std::uint64_t open, open_conflict_count(connection, actor_json));
    // With 49 open conflicts one more is recorded, making 50; the next new one is refused until
    // one is resolved or discarded.
    if (open >= kOpenConflictLimit)
        return quenlatch_protocol::fail(
            ProtocolError::conflict("conflict_quota_exceeded: resolve or discard an open candidate first"));

    QL_TRY(std::string id, random_uuid());
    const auto key = local_blob::local_cache_key(keys);
    // Seals the whole request, including the actor and operation id that the digest omits;
    // retry_compatible_memory later compares both with the retry.
    QL_TRY(const std::string sealed,
           quenlatch_crypto::wrap_secret(quenlatch_crypto::bytes_of(json(request)), key, kCandidateSealingLabel));
    {
        QL_TRY(auto statement,
               connection.prepare("INSERT INTO conflicts(id, actor, operation_id, base_revision, comparison_head, "
                                  "reason, created_at, pinned, sealed_request, candidate_digest, resolved_by) "
                                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, 1, ?8, ?9, NULL)"));
        // The bind order must follow ?1 to ?9; pinned and resolved_by are literals in the
        // statement and take no value here.
        QL_CHECK(statement.bind_all(id, actor_json, request.operation_id, request.base_revision, comparison_head,
                                    reason, created_at, sealed, digest));
        QL_CHECK(statement.run());
    }
    // Built from the values just bound, without reading the row back, so a change to the insert,
    // such as its literal pinned 1, must be repeated here. The id is moved only now that the
    // insert has used it.
    Conflict conflict;
    conflict.conflict_id = std::move(id);
    conflict.operation_id = request.operation_id;
    conflict.actor = request.actor;
    conflict.base_revision = request.base_revision;
    conflict.comparison_head = comparison_head;
    conflict.reason = std::string(reason);
    conflict.created_at = std::string(created_at);
    conflict.pinned = true;
    conflict.candidate = request;
    return ConflictRecording{std::move(conflict), true};
}

}  // namespace quenlatch_store::sqlite
