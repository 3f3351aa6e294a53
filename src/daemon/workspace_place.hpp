#pragma once

// The daemon learns at once, without polling, that its workspace directory
// is no longer at the path it was started with: inotify watches of the
// directory itself (its moves) and of its parent (its removal), waited on by
// the runtime's event loop. The directory is also held open, so that where
// it went can be read back.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "daemon/runtime.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon {

// Where the directory is after a move: `now_at` is none once it was removed
// (told last), and `back` says it is at the path it was started with again.
struct WorkspacePlace {
    std::optional<std::filesystem::path> now_at;
    bool back = false;
};
using WorkspaceMoved = std::function<void(const WorkspacePlace&)>;

// Tells `moved`, on the runtime's thread, of every move of the directory
// from now until it is removed or the runtime ends. Fails when the watch
// cannot be made.
quenlatch_protocol::Result<void> watch_workspace_place(asio::any_io_executor executor,
                                                       const std::filesystem::path& workspace, WorkspaceMoved moved);

// What the daemon says of a workspace directory that left `was_at`.
std::string workspace_left_text(const std::filesystem::path& was_at,
                                const std::optional<std::filesystem::path>& now_at);

}  // namespace quenlatch_daemon
