#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_fields.hpp"

namespace olto_app::records {

// Which configuration snippet the agents hub copies.
enum class AgentSnippetKind { agentsMarkdown, mcpJSON };

// One outside coding agent as `agents list` reports it.
struct AgentEntry {
  std::string id;
  std::string name;
  std::string category = "cli";
  std::string config_path;
  bool detected = false;
  bool connected = false;
  std::optional<std::string> profile;
  bool workspace_matches = true;
  std::optional<std::string> configured_workspace;
  bool skills_installed = false;

  std::string categoryBadge() const;
  std::string categoryIcon() const;
  bool hasWorkspaceMismatch() const { return connected && !workspace_matches; }
  bool operator==(const AgentEntry&) const = default;
};

struct AgentsListData {
  std::optional<std::string> workspace_path;
  std::optional<std::string> binary_path;
  std::optional<std::vector<std::string>> protected_rules;
  std::vector<AgentEntry> agents;
};

struct AgentsListEnvelope {
  std::optional<bool> ok;
  std::optional<AgentsListData> data;
  std::optional<std::string> workspace_path;
  std::optional<std::string> binary_path;
  std::optional<std::vector<std::string>> protected_rules;
  std::optional<std::vector<AgentEntry>> agents;

  // The wrapped report, else the flat one.
  AgentsListData resolved() const;
};

struct AgentSnippetData {
  std::optional<std::string> agents_md;
  std::optional<std::string> mcp_json;
};

struct AgentSnippetEnvelope {
  std::optional<bool> ok;
  std::optional<AgentSnippetData> data;
  std::optional<std::string> agents_md;
  std::optional<std::string> mcp_json;

  AgentSnippetData resolved() const;
};

Read<AgentEntry> readAgentEntry(const nlohmann::json& value);
Read<AgentsListEnvelope> readAgentsListEnvelope(const nlohmann::json& value);
Read<AgentSnippetEnvelope> readAgentSnippetEnvelope(const nlohmann::json& value);

// The agents "Select detected" picks: the detected ones only, none when
// nothing is detected (never every agent).
std::vector<std::string> detectedAgentIds(const std::vector<AgentEntry>& agents);

}  // namespace olto_app::records
