#pragma once

// The steps that bring every path a revision touched back to its state
// before it, worked out against the head tree. Pure: the bytes of restored
// files are fetched by the caller.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "protocol/records/commit_request.hpp"
#include "store/undo/undo_sources.hpp"

namespace quenlatch_store::undo {

// A file to write again with its bytes from an earlier file version.
struct FileRestore {
    std::string path;
    std::string file_version;
    std::uint32_t mode = 0;

    bool operator==(const FileRestore&) const = default;
};

using UndoStep = std::variant<quenlatch_protocol::Operation, FileRestore>;

// In order: deletions for kind changes, directories to create (parents
// first), writes and links, deletions of added paths (children first).
// `before_ancestors` holds the entries at r − 1 of the touched paths'
// ancestors, for the modes of directories that must be made again; an
// ancestor it lacks gets 0o755.
std::vector<UndoStep> plan_undo(const RevisionEffect& effect, const quenlatch_protocol::Tree& head,
                                const quenlatch_protocol::Tree& before_ancestors);

// Every ancestor of every touched path that had an entry before.
std::vector<std::string> restored_ancestors(const RevisionEffect& effect);

}  // namespace quenlatch_store::undo
