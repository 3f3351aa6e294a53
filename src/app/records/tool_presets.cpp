/*
 * Builds sets of tool names, titled sections and a stable saving order from the templates and the
 * tool catalogue. Both presets look for a fitting template first and turn to the catalogue when
 * that gives them nothing. The functions keep no state between calls: they work on their arguments
 * and return fresh values.
 */
#include "records/tool_presets.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

#include "records/words.hpp"

namespace olto_app::records {

namespace {

constexpr std::array<std::string_view, 5> minimalToolNames = {"workspace_status", "workspace_list", "workspace_read",
                                                              "memory_save", "memory_recall"};

struct GroupTitle {
  std::string_view key;
  std::string_view label;
};

// The order here is the order of the sections on screen. A group key missing from this table still
// gets a section, after these, with a label made from the key.
constexpr std::array<GroupTitle, 5> groupTitles = {{
    {"read", "Read"},
    {"memory", "Memory"},
    {"write", "Write"},
    {"review", "Review"},
    {"ops", "Ops"},
}};

bool inCatalogue(const std::vector<McpToolInfo>& catalogue, std::string_view name) {
  return std::ranges::any_of(catalogue, [&](const McpToolInfo& tool) { return tool.name == name; });
}

// The count limits the entries looked at, not the distinct names: a, a, b with a count of 2 gives
// just a.
std::set<std::string> firstNames(const std::vector<McpToolInfo>& tools, std::size_t count) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < tools.size() && i < count; ++i) {
    names.insert(tools[i].name);
  }
  return names;
}

}  // namespace

std::set<std::string> minimal5Preset(const std::vector<BoxTemplate>& templates,
                                     const std::vector<McpToolInfo>& catalogue) {
  const auto minimal = std::ranges::find_if(templates, [](const BoxTemplate& candidate) {
    return candidate.id == "blank" || candidate.id == "bare" || candidate.categoryKey() == "minimal";
  });
  // Only the first matching template is asked; when its list is empty, later matches are not
  // tried. A list that has names is taken whole, without a check against the catalogue or a cut to
  // five.
  if (minimal != templates.end() && !minimal->mcp_tools.empty()) {
    return {minimal->mcp_tools.begin(), minimal->mcp_tools.end()};
  }
  // An empty catalogue counts as knowing all five, so the preset still has names when there is
  // nothing to check against.
  const bool allKnown = catalogue.empty() || std::ranges::all_of(minimalToolNames, [&](std::string_view name) {
                          return inCatalogue(catalogue, name);
                        });
  if (allKnown) {
    return {minimalToolNames.begin(), minimalToolNames.end()};
  }
  return firstNames(catalogue, 5);
}

std::set<std::string> readOnly6Preset(const std::vector<BoxTemplate>& templates,
                                      const std::vector<McpToolInfo>& catalogue) {
  std::vector<McpToolInfo> readTools;
  std::ranges::copy_if(catalogue, std::back_inserter(readTools),
                       [](const McpToolInfo& tool) { return tool.normalizedGroupKey() == "read"; });
  const auto readOnlyTemplate = std::ranges::find_if(templates, [](const BoxTemplate& candidate) {
    return candidate.parsedGrantProfile().profile == AgentGrantProfile::readonly;
  });
  if (readOnlyTemplate != templates.end()) {
    std::set<std::string> names;
    for (const std::string& name : readOnlyTemplate->mcp_tools) {
      // Checked against the read tools, not the whole catalogue, so a template cannot bring a tool
      // of another group into this preset.
      if (inCatalogue(readTools, name)) {
        names.insert(name);
      }
    }
    // A template whose names were all dropped counts as no template, and the first six read tools
    // are used instead.
    if (!names.empty()) {
      return names;
    }
  }
  return firstNames(readTools, 6);
}

std::vector<ToolSection> groupedMcpTools(const std::vector<McpToolInfo>& catalogue,
                                         const std::set<std::string>& extraNames) {
  std::vector<McpToolInfo> tools = catalogue;
  for (const std::string& name : extraNames) {
    if (!inCatalogue(catalogue, name)) {
      // Appended behind the catalogue's own tools, which the buckets keep in order, so these names
      // end up last in their group.
      tools.push_back(McpToolInfo{name, "ops", ""});
    }
  }
  std::map<std::string, std::vector<McpToolInfo>> buckets;
  for (const McpToolInfo& tool : tools) {
    buckets[tool.normalizedGroupKey()].push_back(tool);
  }
  std::vector<ToolSection> sections;
  for (const GroupTitle& title : groupTitles) {
    if (const auto bucket = buckets.find(std::string(title.key)); bucket != buckets.end()) {
      sections.push_back(ToolSection{bucket->first, std::string(title.label), std::move(bucket->second)});
      // A bucket already shown must go, or the loop below would add a second section for the same
      // key with its tools moved out.
      buckets.erase(bucket);
    }
  }
  // The map yields the remaining keys in byte order, so an empty key, labelled "Other", comes
  // first among them.
  for (auto& [key, bucketTools] : buckets) {
    sections.push_back(ToolSection{key, key.empty() ? "Other" : asciiCapitalizedFirst(key), std::move(bucketTools)});
  }
  return sections;
}

std::vector<std::string> orderedMcpTools(const std::vector<std::string>& catalogueNames,
                                         const std::vector<std::string>& selection) {
  const std::set<std::string> wanted(selection.begin(), selection.end());
  std::vector<std::string> ordered;
  std::set<std::string> placed;
  for (const std::string& name : catalogueNames) {
    // A name enters the placed set only if it is wanted, and a repeat fails the insert. Catalogue
    // b, a, b with selection z, a, c, b gives b, a, then c, z from the loop below.
    if (wanted.contains(name) && placed.insert(name).second) {
      ordered.push_back(name);
    }
  }
  // std::set orders by bytes, which for UTF-8 is code point order.
  for (const std::string& name : wanted) {
    if (!placed.contains(name)) {
      ordered.push_back(name);
    }
  }
  return ordered;
}

}  // namespace olto_app::records
