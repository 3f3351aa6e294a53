#pragma once

// Carries out one request against the open workspace: one or two store
// operations, their result wrapped in the matching reply. Synchronous; called
// only on the blocking pool, it holds the workspace mutex for the whole command.

#include <map>
#include <string>
#include <variant>

#include "daemon/shared_workspace.hpp"
#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"

namespace quenlatch_daemon::ipc {

quenlatch_protocol::Result<quenlatch_protocol::Response> execute(SharedWorkspace& shared,
                                                                 quenlatch_protocol::Command command);

// A reply written as its frame's body already: a listing laid out as the
// command line prints it, which fits in one frame.
struct PrintedReply {
    std::string body;
};

// `execute`, except that a `list` asking for the printed layout is answered
// in it, its entries written as they are read; a listing too large for a
// frame so laid out is answered as usual (compact, it may still fit).
quenlatch_protocol::Result<std::variant<quenlatch_protocol::Response, PrintedReply>> execute_printing(
    SharedWorkspace& shared, quenlatch_protocol::Command command);

// The fixed answer to `capabilities`.
std::map<std::string, bool> capabilities();

// A `begin_upload` length: digits, optionally after one "+", within 64 bits.
quenlatch_protocol::Result<std::uint64_t> parse_upload_length(std::string_view text);

}  // namespace quenlatch_daemon::ipc
