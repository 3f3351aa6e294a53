#pragma once

// What every input must satisfy at the JSON toolkit's reader, shared by the
// libFuzzer target and the replay of its corpus: no crash, a document read
// is written and read back to the same value, and a record reads the same
// from the text and from its parsed value.

#include <optional>
#include <string>
#include <string_view>

#include "daemon_fuzz_checks.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/document.hpp"
#include "protocol/json/value_bridge.hpp"
#include "protocol/records/commit_request.hpp"

namespace json_fuzz {

namespace json = quenlatch_protocol::json;

inline std::optional<std::string> check_json_reader(std::string_view input) {
    const auto document = json::Document::parse(input);
    if (!document) return std::nullopt;
    const nlohmann::json value = json::to_json(document->root());
    const std::string written = json::dump(value);
    const auto again = json::Document::parse(written);
    if (!again) return "written document not read back: " + again.error().message() + "\n" + written;
    if (json::to_json(again->root()) != value) return "written document read back differently:\n" + written;
    return daemon_fuzz::check_text_and_value_agree<quenlatch_protocol::CommitRequest>(input);
}

}  // namespace json_fuzz
