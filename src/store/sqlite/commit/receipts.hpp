#pragma once

// Operation receipts: a commit is idempotent per actor name and operation
// id. Both operations run inside the commit transaction.

#include <optional>
#include <string>

#include "crypto/keys/workspace_keys.hpp"
#include "protocol/records/commit_outcome.hpp"
#include "protocol/records/commit_request.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::sqlite {

// 20 bytes of text and one NUL; fixed forever, since stored digests are
// compared with digests computed later.
inline constexpr std::string_view kRequestTag{"quenlatch-request-v1\0", 21};

// SHA-256 over the tag and the request's compact JSON, lowercase hex.
std::string request_digest(const quenlatch_protocol::CommitRequest& request);

// The stored receipt of this actor name and operation id (a conflict's
// candidate opened again), or none.
Result<std::optional<quenlatch_protocol::Receipt>> replay(Connection& connection,
                                                          const quenlatch_protocol::CommitRequest& request,
                                                          std::string_view digest,
                                                          const quenlatch_crypto::keys::WorkspaceKeys& keys);

// What the store did with this actor name and operation id (the revision
// committed, or the conflict held without its candidate), if it met them.
Result<std::optional<quenlatch_protocol::CommitOutcome>> stored_outcome(Connection& connection, std::string_view actor,
                                                                        std::string_view operation_id);

Result<void> persist_operation(Connection& connection, const quenlatch_protocol::CommitRequest& request,
                               std::string_view digest, const quenlatch_protocol::Receipt& receipt);

}  // namespace quenlatch_store::sqlite
