#include "store/sqlite/usage.hpp"

#include <nlohmann/json.hpp>

#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

nlohmann::json usage_value(const Usage& usage) {
    return nlohmann::json{{"storage_bytes", usage.storage_bytes}, {"files", usage.files}};
}

// The head's tree is kept whole in current_entries: reading it there instead
// of picking the head's rows out of every version keeps overview's cost flat
// as the history grows.
Result<Usage> Workspace::usage() {
    QL_TRY(auto statement, connection_.prepare("SELECT coalesce(sum(length), 0), count(*) FROM current_entries"
                                               " WHERE kind = 'file'"));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::int64_t bytes, statement.integer(0));
    QL_TRY(const std::int64_t files, statement.integer(1));
    return Usage{static_cast<std::uint64_t>(bytes), static_cast<std::uint64_t>(files)};
}

}  // namespace quenlatch_store::sqlite
