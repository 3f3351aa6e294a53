/*
 * Ties an actor and operation id to the receipt of the commit they named, so that a repeated
 * request is answered from the operations table. The digest from request_digest is stored next to
 * the receipt by persist_operation, and replay compares it before giving the receipt back.
 * stored_outcome looks up the same row without a request at hand, so it neither compares digests
 * nor opens a candidate.
 */
#include "store/sqlite/commit/receipts.hpp"

#include "core/hash.hpp"
#include "store/sqlite/conflicts/conflicts.hpp"
#include "store/sqlite/json.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Receipt;

std::string request_digest(const CommitRequest& request) {
    quenlatch_core::hash::Sha256 state;
    // The tag goes in ahead of the JSON, so a change to the tag or to the JSON form changes every
    // digest, and a repeat of an operation stored earlier would then be refused as different
    // content.
    state.update(kRequestTag);
    state.update(json(request));
    return quenlatch_core::hash::hex_digest(std::move(state));
}

Result<std::optional<Receipt>> replay(Connection& connection, const CommitRequest& request, std::string_view digest,
                                      const quenlatch_crypto::keys::WorkspaceKeys& keys) {
    std::optional<Receipt> receipt;
    {
        // The block ends the statement before the candidate is read with a second one; the receipt
        // is parsed into its own object, so it outlives the row text.
        QL_TRY(auto statement, connection.prepare("SELECT request_digest, receipt FROM operations "
                                                  "WHERE actor = ?1 AND operation_id = ?2"));
        QL_CHECK(statement.bind_all(request.actor.actor, request.operation_id));
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) return receipt;
        QL_TRY(const std::string_view stored_digest, statement.text(0));
        // An operation id stands for one content only: a reused id with a changed request gets an
        // error, not the receipt of the earlier commit.
        if (stored_digest != digest)
            return quenlatch_protocol::fail(
                ProtocolError::conflict("operation_id was already used for different content"));
        QL_TRY(const std::string_view text, statement.text(1));
        QL_TRY(Receipt stored, from_json<Receipt>(text));
        receipt = std::move(stored);
    }
    // Reached only when a row was found, so the receipt is set. A conflict outcome gets its
    // candidate from the sealed request in the conflicts table, and if that can't be opened the
    // whole replay fails.
    if (auto* held = std::get_if<quenlatch_protocol::CommitOutcome::Conflict>(&receipt->outcome)) {
        QL_TRY(auto candidate, open_candidate(connection, held->conflict.conflict_id, keys));
        held->conflict.candidate = std::move(candidate);
    }
    return receipt;
}

Result<std::optional<quenlatch_protocol::CommitOutcome>> stored_outcome(Connection& connection, std::string_view actor,
                                                                        std::string_view operation_id) {
    QL_TRY(auto statement, connection.prepare("SELECT receipt FROM operations WHERE actor = ?1 AND operation_id = ?2"));
    QL_CHECK(statement.bind_all(actor, operation_id));
    QL_TRY(const bool row_ready, statement.step());
    if (!row_ready) return std::optional<quenlatch_protocol::CommitOutcome>();
    QL_TRY(const std::string_view text, statement.text(0));
    QL_TRY(Receipt stored, from_json<Receipt>(text));
    return std::optional(std::move(stored.outcome));
}

Result<void> persist_operation(Connection& connection, const CommitRequest& request, std::string_view digest,
                               const Receipt& receipt) {
    // The digest passed in must be the request_digest of this same request, since replay compares
    // the stored text with it byte for byte.
    QL_TRY(auto statement, connection.prepare("INSERT INTO operations(actor, operation_id, request_digest, receipt, "
                                              "charged) VALUES(?1, ?2, ?3, ?4, 1)"));
    QL_CHECK(statement.bind_all(request.actor.actor, request.operation_id, digest, json(receipt)));
    return statement.run();
}

}  // namespace quenlatch_store::sqlite
