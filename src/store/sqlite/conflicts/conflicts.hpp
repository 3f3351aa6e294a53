#pragma once

// Recording a commit that the planner held back as a conflict, with its
// whole request sealed under the workspace-local key.

#include <optional>
#include <string>

#include "crypto/keys/workspace_keys.hpp"
#include "protocol/records/conflict.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::sqlite {

// The use label under which a conflict's candidate request is sealed.
inline constexpr std::string_view kCandidateSealingLabel = "quenlatch-cand-req";

inline constexpr std::uint64_t kOpenConflictLimit = 50;

// The keyed identity of the request's base, conditions and operations; the
// mode, operation id and actor do not enter it.
std::string candidate_digest(const quenlatch_protocol::CommitRequest& request,
                             const quenlatch_crypto::keys::WorkspaceKeys& keys);

// The columns a stored conflict is read from, in the order `conflict_from_row` reads them.
inline constexpr std::string_view kConflictColumns =
    "id, actor, operation_id, base_revision, comparison_head, reason, created_at, pinned, resolved_by";

// The conflict on the statement's current row, without its candidate; a
// discarded conflict's -1 reads as kDiscardedConflict.
Result<quenlatch_protocol::Conflict> conflict_from_row(const Statement& statement);

// The open conflict (without candidate) of this actor text and digest.
Result<std::optional<quenlatch_protocol::Conflict>> find_duplicate_conflict(Connection& connection,
                                                                           std::string_view actor_json,
                                                                           std::string_view digest);

// The sealed candidate request of a stored conflict, opened.
Result<quenlatch_protocol::CommitRequest> open_candidate(Connection& connection, std::string_view conflict_id,
                                                        const quenlatch_crypto::keys::WorkspaceKeys& keys);

struct ConflictRecording {
    quenlatch_protocol::Conflict conflict;  // with its candidate
    bool newly_recorded = false;            // false: an open duplicate answered
};

// Answers the actor's open duplicate, or records a new conflict row.
Result<ConflictRecording> record_conflict(Connection& connection, const quenlatch_protocol::CommitRequest& request,
                                          std::string_view reason, std::uint64_t comparison_head,
                                          std::string_view created_at,
                                          const quenlatch_crypto::keys::WorkspaceKeys& keys);

}  // namespace quenlatch_store::sqlite
