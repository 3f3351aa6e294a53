#include "protocol/daemon/response.hpp"

#include "protocol/json/value_bridge.hpp"

namespace quenlatch_protocol {

void write_response(std::string& out, const Response& response) { json::append_compact(out, response); }

void write_response_pretty(std::string& out, const Response& response) { json::append_indented(out, response); }

namespace {

// An entry of the printed reply stands inside its array, inside the reply.
constexpr int kEntryDepth = 2;

}  // namespace

void write_entry_pretty(std::string& out, const Entry& entry) { json::append_indented(out, entry, kEntryDepth); }

void write_entries_pretty(std::string& out, std::span<const std::string_view> entries) {
    using Tagging = json::AdjacentlyTagged<Response>;
    json::Writer w(out, json::Style::Indented);
    w.begin_object();
    w.key(Tagging::tag_field);
    w.string(json::Schema<reply::Entries>::tag);
    w.key(Tagging::content_field);
    w.begin_array();
    for (const std::string_view entry : entries) w.written_value(entry);
    w.end_array();
    w.end_object();
}

nlohmann::json response_value(const Response& response) { return json::to_value(response); }

void write_response_value(std::string& out, const Response& response) { json::append_sorted(out, response); }

Result<Response> read_response(const nlohmann::json& reply) { return json::from_value<Response>(reply); }

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {
template Result<Response> from_text<Response>(std::string_view);
template Result<Response> from_value<Response>(const nlohmann::json&);
}  // namespace quenlatch_protocol::json
