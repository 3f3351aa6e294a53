/*
 * Collects paths into a set, so each is listed once and in sorted order.
 */
#include "hosted/sync/written_paths.hpp"

namespace quenlatch_daemon::sync {

std::set<std::string> written_paths(const quenlatch_protocol::Revision& revision) {
    std::set<std::string> paths;
    for (const auto& change : revision.changes) {
        // Both sides count: a move from "a" to "b" gives both paths, while an edit in place gives
        // its one path once.
        if (change.before) paths.insert(change.before->path);
        if (change.after) paths.insert(change.after->path);
    }
    return paths;
}

std::set<std::string> written_paths(const quenlatch_protocol::CommitRequest& request) {
    std::set<std::string> paths;
    for (const auto& operation : request.operations)
        for (const auto path : operation.paths()) paths.emplace(path);
    return paths;
}

}  // namespace quenlatch_daemon::sync
