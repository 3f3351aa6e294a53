#pragma once

// Carries out one request against the open workspace: one or two store
// operations, their result wrapped in the matching reply. Synchronous; called
// only on the blocking pool, it holds the workspace mutex for the whole command.

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "daemon/shared_workspace.hpp"
#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"

namespace quenlatch_daemon::ipc {

quenlatch_protocol::Result<quenlatch_protocol::Response> execute(SharedWorkspace& shared,
                                                                 quenlatch_protocol::Command command);

// Commands answered from what the daemon holds, without long store work:
// the client gives them a time limit, and the daemon waits only a moment for
// a workspace another command holds before it answers that it is busy.
bool should_be_quick(const quenlatch_protocol::Command& command);

// Whether the command asks for its reply laid out as the command line prints
// it (a `list` that asks so).
bool asks_printed(const quenlatch_protocol::Command& command);

// Takes a printed reply's pieces in order, as they are made; it must not wait
// for the client, since the command holds the workspace meanwhile.
using PrintedPieces = std::function<void(std::string piece)>;

// `execute`, except that a command that `asks_printed` is answered in that
// layout: its text goes to `send` in pieces of about 256 KiB while its
// entries are read, and nothing is answered. A failure is answered as any
// failure, whether or not pieces went before it.
quenlatch_protocol::Result<std::optional<quenlatch_protocol::Response>> execute_printing(
    SharedWorkspace& shared, quenlatch_protocol::Command command, const PrintedPieces& send);

// The fixed answer to `capabilities`.
std::map<std::string, bool> capabilities();

// A `begin_upload` length: digits, optionally after one "+", within 64 bits.
quenlatch_protocol::Result<std::uint64_t> parse_upload_length(std::string_view text);

}  // namespace quenlatch_daemon::ipc
