#pragma once

// What a tool hands back: a gate's refusal as an error tool result, a daemon
// reply as a successful tool result holding rendered JSON (two spaces per
// level, keys in ascending order), a daemon failure as an error tool result
// holding the same rendering of its code and message, and only the server's
// own failures as JSON-RPC errors.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/session/jsonrpc.hpp"
#include "protocol/daemon/response.hpp"

namespace olto_drive::mcp {

using ToolOutcome = std::expected<nlohmann::json, RpcError>;

nlohmann::json error_result(std::string text);
ToolOutcome output(const nlohmann::json& value);
// {"error": wire code, "message": display text}, as an error tool result.
ToolOutcome protocol_failure(const quenlatch_protocol::ProtocolError& error);
ToolOutcome result(const quenlatch_protocol::Result<quenlatch_protocol::Response>& outcome);
RpcError internal_error(const quenlatch_protocol::ProtocolError& error);
// A JSON string literal, which is also a YAML double-quoted scalar.
std::string yaml_string(std::string_view text);

}  // namespace olto_drive::mcp
