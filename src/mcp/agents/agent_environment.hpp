#pragma once

// The machine as the agent integration sees it (home directory, search
// path, this program's path), what each agent's configuration says about
// this program's server, and the `agents` operations built on it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/agents/agent_table.hpp"
#include "protocol/protocol_error.hpp"

namespace olto_drive::agents {

using quenlatch_protocol::Result;

struct AgentEnvironment {
    std::filesystem::path home_dir;
    std::optional<std::string> search_path;
    std::optional<std::filesystem::path> current_exe;

    static Result<AgentEnvironment> host();

    std::filesystem::path config_path(const AgentSpec& spec) const { return home_dir / spec.config_path; }
    std::filesystem::path skill_dir(const AgentSpec& spec) const { return home_dir / spec.skill_dir; }
    Result<std::filesystem::path> resolve_binary(const std::optional<std::filesystem::path>& explicit_path) const;
    bool is_detected(const AgentSpec& spec) const;
    // {"id", "name", "category", "config_path", "detected", "connected", "profile",
    //  "workspace_matches", "configured_workspace", "skills_installed"}.
    nlohmann::json inspect_agent(const AgentSpec& spec, const std::filesystem::path& workspace) const;

    Result<nlohmann::json> list(const std::filesystem::path& workspace,
                                const std::optional<std::filesystem::path>& binary) const;
    Result<nlohmann::json> connect(std::string_view id, const std::filesystem::path& workspace,
                                   std::string_view profile, const std::optional<std::filesystem::path>& binary) const;
    Result<nlohmann::json> connect_all(const std::filesystem::path& workspace, std::string_view profile,
                                       const std::optional<std::filesystem::path>& binary) const;
    Result<nlohmann::json> disconnect(std::string_view id, const std::filesystem::path& workspace) const;
    Result<nlohmann::json> skills_install(const std::optional<std::string>& id) const;
    Result<nlohmann::json> snippet(const std::filesystem::path& workspace, std::string_view profile,
                                   const std::optional<std::filesystem::path>& binary) const;
};

// The seven arguments an agent starts the server with.
std::vector<std::string> mcp_args(std::string_view workspace, std::string_view agent, std::string_view profile);

// The value after the first of `flags` ("--flag value" or "--flag=value").
std::optional<std::string> extract_flag_value(const std::vector<std::string>& args,
                                              const std::vector<std::string_view>& flags);

// The path as text without trailing "/" (all slashes give "/").
std::string clean_path(const std::filesystem::path& path);

// The whole content of a file, none when it cannot be read.
std::optional<std::string> read_file_text(const std::filesystem::path& path);

// Replaces `target` through a temporary sibling and a rename, keeping its
// permission bits, when it still holds `expected` (none: must not exist).
Result<void> atomic_write(const std::filesystem::path& target, std::string_view bytes,
                          const std::optional<std::string>& expected);

}  // namespace olto_drive::agents
