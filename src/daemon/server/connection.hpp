#pragma once

// One task per admitted connection: checks that the client means this
// daemon's workspace, then answers each command frame with one reply frame.

#include <memory>
#include <string>

#include "daemon/runtime.hpp"
#include "daemon/server/server_state.hpp"

namespace quenlatch_daemon::server {

// The accept loop has counted the connection open; the task uncounts it when it ends.
Task<void> serve_connection(UnixSocket socket, std::string requested_workspace_id, std::shared_ptr<ServerState> state);

}  // namespace quenlatch_daemon::server
