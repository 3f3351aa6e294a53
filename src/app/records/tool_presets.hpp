#pragma once

#include <set>
#include <string>
#include <vector>

#include "records/box_templates.hpp"

namespace olto_app::records {

// The one-click tool sets of the tool selector and its sections, derived
// from the loaded templates and MCP tool catalogue.

// The five minimal tools: the minimal template's own list, else the fixed
// five when the catalogue has them all, else the catalogue's first five.
std::set<std::string> minimal5Preset(const std::vector<BoxTemplate>& templates,
                                     const std::vector<McpToolInfo>& catalogue);

// The "Read-Only 6" tools: only tools of the catalogue's read group, ever.
// A template counts when its grant profile is read-only (a category name
// says nothing about access); its tools outside the read group are dropped.
// Without a read group the preset is empty.
std::set<std::string> readOnly6Preset(const std::vector<BoxTemplate>& templates,
                                      const std::vector<McpToolInfo>& catalogue);

struct ToolSection {
  std::string key;
  std::string label;
  std::vector<McpToolInfo> tools;

  bool operator==(const ToolSection&) const = default;
};

// Sections Read, Memory, Write, Review, Ops (those with tools), then other
// groups by key; enabled names the catalogue does not know go last in Ops.
std::vector<ToolSection> groupedMcpTools(const std::vector<McpToolInfo>& catalogue,
                                         const std::set<std::string>& extraNames = {});

// The order a tool selection is saved in: the catalogue's names in its
// order, then the others by code point; each name once.
std::vector<std::string> orderedMcpTools(const std::vector<std::string>& catalogueNames,
                                         const std::vector<std::string>& selection);

}  // namespace olto_app::records
