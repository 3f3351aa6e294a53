#pragma once

// The head tree's hash kept between commits, so that neither a commit nor the
// status check has to read and hash every stored entry each time. The cache
// is trusted only while the database is exactly as it last saw it: no other
// connection has committed since (data_version) and this connection has
// changed no row behind its back (total_changes). Anything else rebuilds it
// from the stored rows, as the check without a cache would read them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/records/revision.hpp"
#include "store/sqlite/database.hpp"
#include "store/sqlite/tree/tree_hash.hpp"

namespace quenlatch_store::sqlite {

class HeadTreeCache {
public:
    // What the cache checks a held tree against: taken before the reads that made it.
    struct Stamp {
        std::int64_t data_version = 0;
        std::int64_t total_changes = 0;
    };
    static Result<Stamp> stamp_now(Connection& connection);

    // Holds a tree whose hash was already found equal to the stored tree's at
    // `revision` (the chain verification's replay), stamped before it was read.
    void keep(std::uint64_t revision, ReplayedTreeHash tree, std::string hash, Stamp stamp);

    // The hash of the stored tree at `revision` (the head, as its callers
    // ask): the kept one when it still holds, else computed from the rows
    // and kept.
    Result<std::string> stored_tree_hash(Connection& connection, std::uint64_t revision);
    // stored_tree_hash as the checks take it.
    StoredTreeHash source();

    // Inside a commit: the head tree with the planned changes applied, as the
    // chain verification replays them; answers its hash. The cache now holds
    // that tree, unsettled.
    Result<std::string> apply(Connection& connection, std::uint64_t head,
                              const std::vector<quenlatch_protocol::Change>& changes);
    // Once the plan of `revision` is stored: the stored rows of every path its
    // changes name replace the planned entries, so that the tip check compares
    // what was written.
    Result<void> reread(Connection& connection, const quenlatch_protocol::Revision& revision);
    // After this connection committed a transaction that checked the cache
    // (through status): the database as it now is is the one the kept tree
    // describes. The data version stays the one read inside the transaction,
    // so a commit of another process right after this one is still noticed.
    void settle(Connection& connection);
    // A commit that did not complete leaves an unsettled tree behind.
    void forget_unsettled();

private:
    struct Held {
        std::uint64_t sequence = 0;
        ReplayedTreeHash tree;
        std::string hash;
        Stamp stamp;
        bool settled = true;  // false while a commit is under way
    };
    std::optional<Held> held_;
};

}  // namespace quenlatch_store::sqlite
