#pragma once

// What every input must satisfy at the agents' configuration editors, shared
// by the libFuzzer target and the replay of its corpus: the text read as a
// Codex TOML file and as a JSON-with-comments file, an entry put in and taken
// out, never throws, and an entry put in reads back as written.

#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/agents/codex_toml.hpp"
#include "mcp/agents/jsonc_edit.hpp"

namespace agent_config_fuzz {

inline std::optional<std::string> check_config_edits(std::string_view input) {
    namespace agents = olto_drive::agents;
    const std::vector<std::string> args = {"--workspace", "/w", "mcp", "--agent", "codex"};
    try {
        (void)agents::codex::configured_args(input);
        (void)agents::codex::remove_entry(input);
        if (const auto written = agents::codex::upsert_entry(input, "/bin/olto-drive", args)) {
            const auto back = agents::codex::configured_args(*written);
            if (!back || *back != args) return "a Codex entry written does not read back";
        }
        (void)agents::parse_json_lenient(input);
        (void)agents::remove_json_entry(input, "mcpServers");
        const nlohmann::json entry = {{"args", args}, {"command", "/bin/olto-drive"}};
        if (const auto written = agents::upsert_json_entry(input, "mcpServers", entry)) {
            const auto back = agents::parse_json_lenient(*written);
            if (!back || !back->is_object() || back->value("mcpServers", nlohmann::json()).value("olto-drive", nlohmann::json()) != entry)
                return "a JSON entry written does not read back";
        }
    } catch (const std::exception& error) {
        return std::string("exception: ") + error.what();
    }
    return std::nullopt;
}

}  // namespace agent_config_fuzz
