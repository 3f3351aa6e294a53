#pragma once

// One MCP connection over a pair of file descriptors: the initialize
// handshake with version negotiation, ping, tools/list, tools/call (run side
// by side on worker threads, each answered when done unless cancelled),
// notifications, and refusals of everything else.

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/session/jsonrpc.hpp"
#include "protocol/protocol_error.hpp"

namespace olto_drive::mcp {

// The protocol revisions the server speaks, oldest first; the last is its own.
inline constexpr std::array<std::string_view, 5> kProtocolVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};

// The revision answered to a client asking for `requested`: the same when
// known, else the server's own.
std::string_view negotiate_version(std::string_view requested);

// What the session serves; called from several threads at once.
class ToolHost {
public:
    virtual ~ToolHost() = default;
    virtual std::string instructions() const = 0;
    // The "tools" array of tools/list.
    virtual nlohmann::json list_tools() const = 0;
    // A tool result, or a JSON-RPC error. `arguments` is null when the call carried none.
    virtual std::expected<nlohmann::json, RpcError> call_tool(const std::string& name,
                                                              const nlohmann::json& arguments) = 0;
};

struct SessionOptions {
    std::string server_name = "olto-drive";
    std::string server_version;
    std::size_t workers = 4;
};

// Serves until the input ends (or output can no longer be written), then
// waits for the calls still running. Fails only when the input ends before
// a successful initialize.
quenlatch_protocol::Result<void> run_session(ToolHost& host, int input_fd, int output_fd,
                                             const SessionOptions& options);

}  // namespace olto_drive::mcp
