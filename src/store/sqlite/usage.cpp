#include "store/sqlite/usage.hpp"

#include <nlohmann/json.hpp>

#include "store/sqlite/tree.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

nlohmann::json usage_value(const Usage& usage) {
    return nlohmann::json{{"storage_bytes", usage.storage_bytes}, {"files", usage.files}};
}

Result<Usage> Workspace::usage() {
    QL_TRY(const auto status, this->status());
    QL_TRY(const Tree tree, entries_at(connection_, status.head_revision));
    Usage usage;
    for (const auto& [path, entry] : tree) {
        if (entry.kind != EntryKind::File) continue;
        usage.storage_bytes += entry.length;
        ++usage.files;
    }
    return usage;
}

}  // namespace quenlatch_store::sqlite
