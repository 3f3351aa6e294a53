/*
 * Reads the two trees a commit request is planned from, one at its base revision and one at the
 * head. The operations are scanned first: a single move or symbolic link selects whole trees for
 * both sides. Otherwise the paths named by read dependencies and operations are gathered once, and
 * that one list limits both reads.
 */
#include "store/sqlite/commit/plan_trees.hpp"

#include <string>
#include <vector>

#include "core/path.hpp"
#include "store/sqlite/tree/tree.hpp"

namespace quenlatch_store::sqlite {

namespace {

namespace op = quenlatch_protocol::op;

bool follows_links(const quenlatch_protocol::CommitRequest& request) {
    for (const auto& operation : request.operations)
        if (std::holds_alternative<op::Move>(operation) || std::holds_alternative<op::Symlink>(operation)) return true;
    return false;
}

// Every canonical path the request names; a path that is not canonical is
// refused by the planner whatever the trees hold.
std::vector<std::string> named_paths(const quenlatch_protocol::CommitRequest& request) {
    std::vector<std::string> paths;
    const auto add = [&](std::string_view path) {
        if (auto canonical = quenlatch_core::path::canonical_path(path)) paths.push_back(std::move(*canonical));
    };
    // Repeats are kept, so a path that is both a read dependency and written by an operation is
    // listed twice.
    for (const auto& dependency : request.read_dependencies) add(dependency.path);
    for (const auto& operation : request.operations)
        for (const auto path : operation.paths()) add(path);
    return paths;
}

}  // namespace

Result<PlanTrees> plan_trees(Connection& connection, const quenlatch_protocol::CommitRequest& request,
                             std::uint64_t head_revision) {
    PlanTrees trees;
    if (follows_links(request)) {
        QL_TRY(trees.base, entries_at(connection, request.base_revision));
        QL_TRY(trees.head, entries_at(connection, head_revision));
        return trees;
    }
    const auto paths = named_paths(request);
    // Both reads take the same path list, so base and head cover the same paths; with different
    // lists, an entry left out on one side would look added or deleted.
    QL_TRY(trees.base, entries_around(connection, request.base_revision, paths));
    QL_TRY(trees.head, entries_around(connection, head_revision, paths));
    return trees;
}

}  // namespace quenlatch_store::sqlite
