#pragma once

// Checking that the stored history still tells one consistent story. Both
// checks only read and report the first bad revision as an Integrity error.

#include <cstdint>
#include <string>

#include "protocol/records/revision.hpp"
#include "store/sqlite/database.hpp"
#include "store/sqlite/tree/tree_hash.hpp"

namespace quenlatch_store::sqlite {

struct VerifiedRevisionChain {
    std::string head_hash;
    std::string tree_hash;
    std::uint64_t head = 0;
    std::uint64_t revision_count = 0;
    // Of those, the ones checked where they stand, without being decoded.
    std::uint64_t checked_in_place = 0;
    // The head's tree as the replay left it; its hash is `tree_hash`.
    ReplayedTreeHash tree;
};

// One stored revision against its parent's hash and its stored tree.
// Revision 0 passes unchecked.
Result<void> verify_revision_tip(Connection& connection, const quenlatch_protocol::Revision& revision,
                                 const StoredTreeHash& tree_hash = stored_tree_hash);

// The whole history replayed from genesis, then the stored tree of the last revision.
Result<VerifiedRevisionChain> verify_revision_chain(Connection& connection);

}  // namespace quenlatch_store::sqlite
