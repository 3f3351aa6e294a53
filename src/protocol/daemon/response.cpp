#include "protocol/daemon/response.hpp"

#include "protocol/json/value_bridge.hpp"

namespace quenlatch_protocol {

void write_response(std::string& out, const Response& response) { json::append_compact(out, response); }

void write_response_pretty(std::string& out, const Response& response) { json::append_indented(out, response); }

nlohmann::json response_value(const Response& response) { return json::to_value(response); }

void write_response_value(std::string& out, const Response& response) { json::append_sorted(out, response); }

Result<Response> read_response(const nlohmann::json& reply) { return json::from_value<Response>(reply); }

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {
template Result<Response> from_text<Response>(std::string_view);
template Result<Response> from_value<Response>(const nlohmann::json&);
}  // namespace quenlatch_protocol::json
