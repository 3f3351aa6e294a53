/*
 * Serves the tree at a revision from the one kept by the last call, patched forward where possible
 * and read whole otherwise.
 */
#include "store/checkout/checkout_base.hpp"

#include "store/sqlite/tree/tree.hpp"

namespace quenlatch_store::sqlite {

Result<const quenlatch_protocol::Tree*> CheckoutBase::at(Connection& connection, std::uint64_t revision) {
    // Read before the rows, so that a write of another connection meanwhile
    // throws the tree away at the next call.
    QL_TRY(const std::int64_t data_version, connection.data_version());
    // Patching goes only forward: with 7 kept, 9 can be reached by advance, while 5 needs the
    // whole tree.
    const bool kept = revision_ && data_version == data_version_ && *revision_ <= revision;
    if (!kept || !advance(connection, revision)) {
        // Cleared first, so that a failed read leaves no revision claimed for `tree_`.
        revision_.reset();
        QL_TRY(tree_, entries_at(connection, revision));
    }
    revision_ = revision;
    data_version_ = data_version;
    return &tree_;
}

Result<void> CheckoutBase::advance(Connection& connection, std::uint64_t revision) {
    if (*revision_ == revision) return {};
    QL_TRY(const auto paths, paths_changed_between(connection, *revision_, revision));
    QL_TRY(const auto stored, entries_at_paths(connection, revision, paths));
    for (const auto& path : paths) {
        // A changed path with no entry at `revision` is gone from the tree there.
        const auto found = stored.find(path);
        if (found == stored.end())
            tree_.erase(path);
        else
            tree_.insert_or_assign(path, found->second);
    }
    return {};
}

}  // namespace quenlatch_store::sqlite
