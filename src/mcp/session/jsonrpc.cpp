/*
 * Builds the newline-terminated answers of a session and hands out the unterminated last line
 * LineReader still holds when its input ends.
 */
#include "mcp/session/jsonrpc.hpp"

#include "protocol/json/codec.hpp"

namespace olto_drive::mcp {

namespace {

std::string line_of(const nlohmann::json& message) {
    std::string text = quenlatch_protocol::json::dump(message);
    text.push_back('\n');
    return text;
}

}  // namespace

std::string result_line(const nlohmann::json& id, const nlohmann::json& result) {
    return line_of({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

std::string error_line(const nlohmann::json& id, const RpcError& error) {
    return line_of({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", error.code}, {"message", error.message}}}});
}

std::optional<LineReader::Line> LineReader::finish() {
    if (pending_.empty() && !discarding_) return std::nullopt;
    Line line{std::move(pending_), discarding_};
    // A moved-from string has an unspecified value, so it is cleared explicitly; with both members
    // reset, a second call returns nothing.
    pending_.clear();
    discarding_ = false;
    return line;
}

}  // namespace olto_drive::mcp
