#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/grant_profile.hpp"
#include "records/json_fields.hpp"

namespace olto_app::records {

// One row of the MCP tool catalogue.
struct McpToolInfo {
  std::string name;
  std::string group = "read";
  std::string description;

  // The group trimmed and lower-cased: the key tools are grouped by.
  std::string normalizedGroupKey() const;
  bool operator==(const McpToolInfo&) const = default;
};

// A box template, built in or custom.
struct BoxTemplate {
  std::string id;
  std::string name;
  std::string tagline;
  std::string category = "custom";
  bool builtin = true;
  std::string grant_profile = "agent";
  std::vector<std::string> mcp_tools;
  std::vector<std::string> cli_tools;
  std::vector<std::string> starter_files;

  NamedGrantProfile parsedGrantProfile() const;
  // "custom" for a custom template, else the category trimmed and lower-cased.
  std::string categoryKey() const;
  std::string categoryLabel() const;
  // The icon's SF Symbols name (the QML icon table maps it).
  std::string sfSymbol() const;
  bool operator==(const BoxTemplate&) const = default;
};

struct BoxTemplatesData {
  std::vector<BoxTemplate> templates;
  std::vector<McpToolInfo> all_mcp_tools;
};

struct BoxTemplatesEnvelope {
  std::optional<bool> ok;
  std::optional<BoxTemplatesData> data;
  std::optional<std::vector<BoxTemplate>> templates;
  std::optional<std::vector<McpToolInfo>> all_mcp_tools;

  BoxTemplatesData resolved() const;
};

Read<McpToolInfo> readMcpToolInfo(const nlohmann::json& value);
Read<BoxTemplate> readBoxTemplate(const nlohmann::json& value);
Read<BoxTemplatesEnvelope> readBoxTemplatesEnvelope(const nlohmann::json& value);

// `boxes save-template` output: the envelope's template, else the bare one.
std::optional<BoxTemplate> decodeBoxTemplateReply(std::string_view output);

}  // namespace olto_app::records
