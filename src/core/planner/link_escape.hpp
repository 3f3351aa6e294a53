#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol_error.hpp"
#include "protocol/records/change.hpp"
#include "protocol/records/entry.hpp"

namespace quenlatch_core::planner {

// Where following a link through the tree's own links leads.
struct LinkWalk {
    bool escapes = false;
    // The links passed through on the way, in order.
    std::vector<std::string> followed;
};

// Follows the symlink at `link_path` the way a file system would: from the
// link's directory, through every link met (the last component included),
// ".." climbing one level. Leaving the root, an absolute target on the way,
// or more than kMaxFollowedLinks links on the way (a loop, or a chain no file
// system would follow) count as escaping.
inline constexpr std::size_t kMaxFollowedLinks = 40;
LinkWalk follow_link(const quenlatch_protocol::Tree& tree, std::string_view link_path);

// When the changes leave symlinks behind, refuses with "symlink escapes the
// workspace root" if any link of the tree escapes through one of them, or is
// one of them and escapes. Links that escaped already at head, through no new
// link, are not this request's doing and pass.
quenlatch_protocol::Result<void> check_link_escapes(const quenlatch_protocol::Tree& tree,
                                                    std::span<const quenlatch_protocol::Change> changes);

}  // namespace quenlatch_core::planner
