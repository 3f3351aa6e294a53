#pragma once

// What every input must satisfy at the daemon protocol's two readers, shared
// by the libFuzzer target and the replay of its corpus: no crash, whatever a
// reader accepts is written in each form and read back unchanged, and reading
// from text and from the parsed value agree.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"
#include "protocol/json/value_bridge.hpp"

namespace daemon_fuzz {

namespace json = quenlatch_protocol::json;
using quenlatch_protocol::Command;
using quenlatch_protocol::Response;

// Whether some object names a member twice: a parsed value keeps only the
// last, so only then may the text and value readers differ.
inline bool repeats_a_member(const json::Value& v) {
    std::set<std::string_view> names;
    for (auto item : v) {
        if (v.is_object() && !names.insert(item.key).second) return true;
        if (repeats_a_member(item.value)) return true;
    }
    return false;
}

template <class T>
std::optional<std::string> check_text_and_value_agree(std::string_view input) {
    const auto document = json::Document::parse(input);
    if (!document || repeats_a_member(document->root())) return std::nullopt;
    const nlohmann::json value = json::to_json(document->root());
    const auto from_text = json::from_text<T>(input);
    const auto from_value = json::from_value<T>(value);
    if (from_text.has_value() != from_value.has_value()) {
        return "text and value readers disagree: " +
               (from_text ? from_value.error().message() : from_text.error().message());
    }
    if (from_text && !(*from_text == *from_value)) return std::string("text and value read differently");
    return std::nullopt;
}

inline std::optional<std::string> check_command(std::string_view input) {
    if (auto broken = check_text_and_value_agree<Command>(input)) return broken;
    const auto command = quenlatch_protocol::read_command(input);
    if (!command) return std::nullopt;
    std::string written;
    quenlatch_protocol::write_command(written, *command);
    const auto again = quenlatch_protocol::read_command(written);
    if (!again) return "written request not read back: " + again.error().message() + "\n" + written;
    if (*again != *command) return "written request read back differently:\n" + written;
    const auto value = json::parse_value(written);
    if (!value) return "written request is not JSON: " + value.error().message();
    const auto from_value = json::from_value<Command>(*value);
    if (!from_value || *from_value != *command) return "request read differently from its value:\n" + written;
    return std::nullopt;
}

// Each written form of `response` must read back equal.
inline std::optional<std::string> check_forms(const Response& response) {
    std::string compact;
    std::string pretty;
    quenlatch_protocol::write_response(compact, response);
    quenlatch_protocol::write_response_pretty(pretty, response);
    const std::string sorted = json::dump(quenlatch_protocol::response_value(response));
    for (const std::string* text : {&std::as_const(compact), &std::as_const(pretty), &sorted}) {
        const auto value = json::parse_value(*text);
        if (!value) return "written reply is not JSON: " + value.error().message() + "\n" + *text;
        const auto from_value = quenlatch_protocol::read_response(*value);
        if (!from_value) return "written reply not read back: " + from_value.error().message() + "\n" + *text;
        if (*from_value != response) return "written reply read back differently:\n" + *text;
        const auto from_text = json::from_text<Response>(*text);
        if (!from_text || *from_text != response) return "written reply read differently from text:\n" + *text;
    }
    return std::nullopt;
}

// A 32-bit score beyond the float range reads as infinite and is written as
// null, so forms are compared from the first written-and-read reply on.
inline std::optional<std::string> check_reply(const Response& response) {
    std::string compact;
    quenlatch_protocol::write_response(compact, response);
    const auto value = json::parse_value(compact);
    if (!value) return "written reply is not JSON: " + value.error().message() + "\n" + compact;
    const auto normal = quenlatch_protocol::read_response(*value);
    if (!normal) return "written reply not read back: " + normal.error().message() + "\n" + compact;
    return check_forms(*normal);
}

inline std::optional<std::string> check_response(std::string_view input) {
    if (auto broken = check_text_and_value_agree<Response>(input)) return broken;
    if (const auto value = json::parse_value(input)) {
        if (const auto response = quenlatch_protocol::read_response(*value)) {
            if (auto broken = check_reply(*response)) return broken;
        }
    }
    if (const auto response = json::from_text<Response>(input)) return check_reply(*response);
    return std::nullopt;
}

inline std::optional<std::string> check_daemon_readers(std::string_view input) {
    if (auto broken = check_command(input)) return broken;
    return check_response(input);
}

}  // namespace daemon_fuzz
