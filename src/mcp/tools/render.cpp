/*
 * Builds the JSON that a tool call returns. Successes and failures alike end in tool_result, which
 * wraps one text and sets isError; output and protocol_failure first render their value to that
 * text, and result chooses between them by whether the outcome holds a reply. internal_error
 * instead yields an RpcError, for the error side of a ToolOutcome.
 */
#include "mcp/tools/render.hpp"

#include "protocol/json/codec.hpp"
#include "protocol/json/writer.hpp"

namespace olto_drive::mcp {

namespace {

nlohmann::json tool_result(std::string text, bool is_error) {
    // json::array keeps the one text object inside a list, whatever nlohmann would make of the
    // bare braces.
    return {{"content", nlohmann::json::array({{{"type", "text"}, {"text", std::move(text)}}})},
            {"isError", is_error}};
}

std::string rendered(const nlohmann::json& value) {
    return quenlatch_protocol::json::dump(value, quenlatch_protocol::json::Style::Indented);
}

}  // namespace

nlohmann::json error_result(std::string text) { return tool_result(std::move(text), true); }

ToolOutcome output(const nlohmann::json& value) { return tool_result(rendered(value), false); }

ToolOutcome protocol_failure(const quenlatch_protocol::ProtocolError& error) {
    return tool_result(rendered({{"error", error.code()}, {"message", error.to_string()}}), true);
}

ToolOutcome result(const quenlatch_protocol::Result<quenlatch_protocol::Response>& outcome) {
    if (!outcome) return protocol_failure(outcome.error());
    return output(quenlatch_protocol::response_value(*outcome));
}

RpcError internal_error(const quenlatch_protocol::ProtocolError& error) { return {kInternalError, error.to_string()}; }

std::string yaml_string(std::string_view text) {
    std::string out;
    quenlatch_protocol::json::append_escaped(out, text);
    return out;
}

}  // namespace olto_drive::mcp
