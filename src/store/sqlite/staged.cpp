// Staged candidates: whole commit requests put aside for review, sealed
// under the workspace-local key, listed as summaries, never changed or removed.

#include <algorithm>
#include <utility>

#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "store/local_blob/blob_store.hpp"
#include "protocol/clock.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/json.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_crypto::labels::kUseStagedCandidate;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::StagedSummary;

namespace {

// Undoes the sealing done in stage, so the key and the use label must be the same ones there and
// here. Contents that open but do not parse come back as an Integrity error.
Result<CommitRequest> open_staged(std::string_view sealed, const quenlatch_crypto::Key32& key) {
    QL_TRY(const auto opened, quenlatch_crypto::open_secret(sealed, key, kUseStagedCandidate));
    return from_json_bytes<CommitRequest>(opened);
}

StagedSummary summary_of(std::string staged_id, std::string created_at, CommitRequest request) {
    std::vector<std::string> paths;
    for (const auto& operation : request.operations)
        for (const auto path : operation.paths()) paths.emplace_back(path);
    // Sorting has to come first, because unique drops only neighbouring duplicates: b, a, b is
    // sorted to a, b, b and ends as a, b.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    // Moving the actor out leaves the request's other members intact, so they can still be read
    // after it. The count is of operations, not paths: three operations on one path give 3 and a
    // single path.
    return {std::move(staged_id),  std::move(created_at),     std::move(request.actor),
            request.base_revision, request.operations.size(), std::move(paths)};
}

}  // namespace

// The row and the catalog statement each commit by themselves.
Result<std::string> Workspace::stage(const CommitRequest& request) {
    // The id and the sealed text are made before the insert, so a failure in either leaves no row
    // behind.
    QL_TRY(std::string id, random_uuid());
    const auto key = local_blob::local_cache_key(keys_);
    QL_TRY(const std::string sealed,
           quenlatch_crypto::wrap_secret(quenlatch_crypto::bytes_of(json(request)), key, kUseStagedCandidate));
    {
        // Only the request is sealed; the id, the actor's name and the time are stored readable,
        // which lets staged_list sort in SQL without opening anything.
        QL_TRY(auto statement, connection_.prepare("INSERT INTO staged(id, actor, sealed_request, created_at) "
                                                   "VALUES(?1, ?2, ?3, ?4)"));
        QL_CHECK(statement.bind_all(id, request.actor.actor, sealed, quenlatch_protocol::now()));
        QL_CHECK(statement.run());
    }
    // Reached only after the insert has succeeded, so a failed insert does not advance the
    // catalog.
    QL_CHECK(connection_.execute("UPDATE workspace SET catalog = catalog + 1"));
    return id;
}

Result<CommitRequest> Workspace::staged(std::string_view staged_id) {
    QL_TRY(auto statement, connection_.prepare("SELECT sealed_request FROM staged WHERE id = ?1"));
    QL_CHECK(statement.bind(1, staged_id));
    QL_TRY(const bool found, statement.step());
    if (!found) return fail(ProtocolError::not_found("staged change set " + std::string(staged_id)));
    // This view points into the statement's row, so the request is opened while the statement is
    // still alive.
    QL_TRY(const std::string_view sealed, statement.text(0));
    return open_staged(sealed, local_blob::local_cache_key(keys_));
}

Result<std::vector<StagedSummary>> Workspace::staged_list() {
    struct Row {
        std::string id, sealed, created_at;
    };
    // Rows are copied out and the statement is closed before any of them is opened, so no read
    // stays open during the unsealing and parsing.
    std::vector<Row> rows;
    {
        QL_TRY(auto statement,
               connection_.prepare("SELECT id, sealed_request, created_at FROM staged ORDER BY created_at DESC"));
        for (;;) {
            QL_TRY(const bool row, statement.step());
            if (!row) break;
            QL_TRY(const std::string_view id, statement.text(0));
            QL_TRY(const std::string_view sealed, statement.text(1));
            QL_TRY(const std::string_view created_at, statement.text(2));
            // The next step invalidates the three views, hence the copies.
            rows.push_back({std::string(id), std::string(sealed), std::string(created_at)});
        }
    }
    const auto key = local_blob::local_cache_key(keys_);
    std::vector<StagedSummary> summaries;
    summaries.reserve(rows.size());
    for (Row& row : rows) {
        // One row that cannot be opened or parsed fails the whole list; no partial list is
        // answered.
        QL_TRY(CommitRequest request, open_staged(row.sealed, key));
        summaries.push_back(summary_of(std::move(row.id), std::move(row.created_at), std::move(request)));
    }
    return summaries;
}

}  // namespace quenlatch_store::sqlite
