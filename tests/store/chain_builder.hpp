#pragma once

// Builds valid histories by direct SQL, the way a commit leaves them (closed
// and open rows of `entries`, `current_entries`, the revision row, the head),
// for tests and benchmarks that need revisions before commits exist.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records/revision.hpp"
#include "store/sqlite/database.hpp"
#include "store/sqlite/tree/tree_hash.hpp"

namespace store_test {

using quenlatch_protocol::Entry;
using quenlatch_protocol::Result;
using quenlatch_protocol::Revision;
using quenlatch_protocol::Tree;

// A file entry whose identities derive from its path and a content seed.
Entry file_entry(std::string_view path, std::string_view content_seed, std::uint32_t mode = 0644);
Entry dir_entry(std::string_view path);
Entry symlink_entry(std::string_view path, std::string_view target);

class ChainBuilder {
public:
    // Starts from the database's head: its tree and head revision.
    static Result<ChainBuilder> resume(quenlatch_store::sqlite::Connection& connection);

    // Appends one revision: each write puts its entry at its path (replacing
    // what is there), each delete removes a path, each move carries an entry
    // to a new path. Runs in the caller's transaction, if any.
    using Moves = std::vector<std::pair<std::string, std::string>>;
    Result<Revision> append(const std::vector<Entry>& writes, const std::vector<std::string>& deletes = {},
                            const Moves& moves = {});

    const Tree& tree() const { return tree_; }
    const Revision& head() const { return head_; }

private:
    ChainBuilder(quenlatch_store::sqlite::Connection& connection, Tree tree, Revision head);

    Result<void> close_row(const Entry& before, std::uint64_t sequence);
    Result<void> open_row(const Entry& after, std::uint64_t sequence);

    quenlatch_store::sqlite::Connection* connection_;
    Tree tree_;
    Revision head_;
    quenlatch_store::sqlite::ReplayedTreeHash hash_;
};

}  // namespace store_test
