/*
 * Joins the reply type to the JSON codec. The free functions forward a whole Response, while
 * EntriesPrinter drives one writer by hand so that a long list need not be held at once; its entry
 * calls belong between construction and a single finish.
 */
#include "protocol/daemon/response.hpp"

#include "protocol/json/value_bridge.hpp"

namespace quenlatch_protocol {

void write_response(std::string& out, const Response& response) { json::append_compact(out, response); }

void write_response_pretty(std::string& out, const Response& response) { json::append_indented(out, response); }

namespace {

// An entry of the printed reply stands inside its array, inside the reply.
constexpr int kEntryDepth = 2;

}  // namespace

EntriesPrinter::EntriesPrinter(std::string& out) : writer_(out, json::Style::Indented) {
    using Tagging = json::AdjacentlyTagged<Response>;
    writer_.begin_object();
    writer_.key(Tagging::tag_field);
    writer_.string(json::Schema<reply::Entries>::tag);
    writer_.key(Tagging::content_field);
    writer_.begin_array();
}

void EntriesPrinter::entry(const Entry& entry) {
    // At depth 2 with two-space indent, the entry's closing brace stands four spaces in and its
    // members six.
    writer_.written_value([&](std::string& out) { json::append_indented(out, entry, kEntryDepth); });
}

// Closes the array before the object that holds it; until then the output is incomplete JSON.
void EntriesPrinter::finish() {
    writer_.end_array();
    writer_.end_object();
}

nlohmann::json response_value(const Response& response) { return json::to_value(response); }

void write_response_value(std::string& out, const Response& response) { json::append_sorted(out, response); }

Result<Response> read_response(const nlohmann::json& reply) { return json::from_value<Response>(reply); }

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {
template Result<Response> from_text<Response>(std::string_view);
template Result<Response> from_value<Response>(const nlohmann::json&);
}  // namespace quenlatch_protocol::json
