/*
 * Reads the coding agents report and the configuration snippets from JSON, and derives badges,
 * icons and the list of detected ids. Each envelope reader accepts fields nested under "data" as
 * well as flat ones, and resolved() reduces the two shapes to one plain record. The ok flag is
 * stored but plays no part in that choice, so a caller that cares about it must test it
 * separately.
 */
#include "records/coding_agents.hpp"

#include "records/ascii_case.hpp"

namespace olto_app::records {

namespace {

Read<AgentsListData> readAgentsListData(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "data"));
  AgentsListData data;
  OLTO_READ(data.workspace_path, optionalText(*object, "workspace_path"));
  OLTO_READ(data.binary_path, optionalText(*object, "binary_path"));
  OLTO_READ(data.protected_rules, optionalTextList(*object, "protected_rules"));
  // Read into a local optional first, because the record's own vector could not tell a missing
  // list from an empty one.
  OLTO_READ(std::optional<std::vector<AgentEntry>> agents,
            optionalRecordList<AgentEntry>(*object, "agents", readAgentEntry));
  // A nested report must carry its agents, while an empty array is accepted. The flat shape is
  // more lenient: there a missing list becomes an empty one in resolved().
  if (!agents) {
    return readFailure("missing key \"agents\"");
  }
  data.agents = std::move(*agents);
  return data;
}

Read<AgentSnippetData> readAgentSnippetData(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "data"));
  AgentSnippetData data;
  OLTO_READ(data.agents_md, optionalText(*object, "agents_md"));
  OLTO_READ(data.mcp_json, optionalText(*object, "mcp_json"));
  return data;
}

}  // namespace

// Letter case is ignored, so "Ide" shows as "IDE". A category other than the two named ones falls
// back to "CLI", and categoryIcon() must keep the same split so that badge and icon agree.
std::string AgentEntry::categoryBadge() const {
  const std::string key = lowercaseAscii(category);
  return key == "ide" ? "IDE" : key == "desktop" ? "Desktop" : "CLI";
}

std::string AgentEntry::categoryIcon() const {
  const std::string key = lowercaseAscii(category);
  return key == "ide" ? "chevron.left.forwardslash.chevron.right" : key == "desktop" ? "macwindow" : "terminal";
}

// Nested data replaces the flat fields completely: a binary_path found only at the top level is
// dropped when data is present.
AgentsListData AgentsListEnvelope::resolved() const {
  if (data) {
    return *data;
  }
  return AgentsListData{workspace_path, binary_path, protected_rules, agents.value_or(std::vector<AgentEntry>())};
}

// Follows the same rule as the agents list: data wins even if both of its snippets are none.
AgentSnippetData AgentSnippetEnvelope::resolved() const {
  return data ? *data : AgentSnippetData{agents_md, mcp_json};
}

Read<AgentEntry> readAgentEntry(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "agent"));
  AgentEntry entry;
  // Only the id and the name are required; the other fields have defaults or stay none.
  OLTO_READ(entry.id, requiredText(*object, "id"));
  OLTO_READ(entry.name, requiredText(*object, "name"));
  OLTO_READ(entry.category, textOr(*object, "category", "cli"));
  OLTO_READ(entry.config_path, textOr(*object, "config_path", ""));
  OLTO_READ(entry.detected, flagOr(*object, "detected", false));
  OLTO_READ(entry.connected, flagOr(*object, "connected", false));
  OLTO_READ(entry.profile, optionalText(*object, "profile"));
  // Defaults to true so that a connected agent whose report lacks this key does not count as a
  // workspace mismatch.
  OLTO_READ(entry.workspace_matches, flagOr(*object, "workspace_matches", true));
  OLTO_READ(entry.configured_workspace, optionalText(*object, "configured_workspace"));
  OLTO_READ(entry.skills_installed, flagOr(*object, "skills_installed", false));
  return entry;
}

Read<AgentsListEnvelope> readAgentsListEnvelope(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "agents report"));
  AgentsListEnvelope envelope;
  OLTO_READ(envelope.ok, optionalFlag(*object, "ok"));
  OLTO_READ(envelope.data, optionalRecord<AgentsListData>(*object, "data", readAgentsListData));
  OLTO_READ(envelope.workspace_path, optionalText(*object, "workspace_path"));
  OLTO_READ(envelope.binary_path, optionalText(*object, "binary_path"));
  OLTO_READ(envelope.protected_rules, optionalTextList(*object, "protected_rules"));
  OLTO_READ(envelope.agents, optionalRecordList<AgentEntry>(*object, "agents", readAgentEntry));
  return envelope;
}

Read<AgentSnippetEnvelope> readAgentSnippetEnvelope(const nlohmann::json& value) {
  OLTO_READ(const nlohmann::json* object, requireObject(value, "agent snippet"));
  AgentSnippetEnvelope envelope;
  OLTO_READ(envelope.ok, optionalFlag(*object, "ok"));
  OLTO_READ(envelope.data, optionalRecord<AgentSnippetData>(*object, "data", readAgentSnippetData));
  OLTO_READ(envelope.agents_md, optionalText(*object, "agents_md"));
  OLTO_READ(envelope.mcp_json, optionalText(*object, "mcp_json"));
  return envelope;
}

// Keeps the order of the input, and does not look at whether an agent is already connected.
std::vector<std::string> detectedAgentIds(const std::vector<AgentEntry>& agents) {
  std::vector<std::string> ids;
  for (const AgentEntry& agent : agents) {
    if (agent.detected) {
      ids.push_back(agent.id);
    }
  }
  return ids;
}

}  // namespace olto_app::records
