// The tool selector's presets and sections. The read-only preset never
// carries a tool outside the read group.

#include "records/tool_presets.hpp"

#include <gtest/gtest.h>

namespace olto_app::records {
namespace {

// The third member is left empty, which matters where whole tools are compared in the sections
// test below.
McpToolInfo tool(std::string name, std::string group) { return McpToolInfo{std::move(name), std::move(group), ""}; }

BoxTemplate templateOf(std::string id, std::string category, std::string profile, std::vector<std::string> tools) {
  BoxTemplate made;
  made.id = std::move(id);
  // Copied from the stored id, because the parameter has already been moved from.
  made.name = made.id;
  made.category = std::move(category);
  made.grant_profile = std::move(profile);
  made.mcp_tools = std::move(tools);
  return made;
}

// The order counts, because presets cut off after the first matches. Seven tools belong to the
// read group, including workspace_diff with its padded " Read ", so hosted_status is the one that
// a limit of six leaves out.
const std::vector<McpToolInfo> catalogue = {
    tool("workspace_status", "read"), tool("workspace_list", "read"),   tool("workspace_read", "read"),
    tool("memory_save", "memory"),    tool("memory_recall", "memory"),  tool("workspace_publish", "write"),
    tool("workspace_delete", "write"), tool("workspace_diff", " Read "), tool("workspace_history", "read"),
    tool("workspace_brief", "read"),  tool("hosted_status", "read"),
};

using Names = std::set<std::string>;

TEST(ToolPresets, MinimalFiveFromTheTemplateTheFixedFiveOrTheCatalogue) {
  const Names fixed = {"workspace_status", "workspace_list", "workspace_read", "memory_save", "memory_recall"};
  // With no template and no catalogue to check against, the fixed names are returned as they are.
  // The next case shows that a minimal template with an empty tool list is passed over.
  EXPECT_EQ(minimal5Preset({}, {}), fixed);
  EXPECT_EQ(minimal5Preset({templateOf("blank", "minimal", "agent", {})}, catalogue), fixed);
  // The category is matched without regard to case or surrounding space, and the template's list
  // is used as it stands, even with one tool in place of five.
  EXPECT_EQ(minimal5Preset({templateOf("t", " Minimal", "agent", {"hosted_status"})}, catalogue),
            Names{"hosted_status"});
  // The first four catalogue entries lack memory_recall, so the preset shrinks to the four fixed
  // names that the catalogue does have.
  const std::vector<McpToolInfo> noRecall(catalogue.begin(), catalogue.begin() + 4);
  // None of the fixed names is in this catalogue, so the first five tools are taken in catalogue
  // order, whatever their group. That brings in b and d and leaves out f, though f is a read tool.
  EXPECT_EQ(minimal5Preset({}, {tool("a", "read"), tool("b", "ops"), tool("c", "read"), tool("d", "x"),
                                tool("e", "read"), tool("f", "read")}),
            (Names{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(minimal5Preset({}, noRecall), (Names{"workspace_status", "workspace_list", "workspace_read",
                                                 "memory_save"}));
}

TEST(ToolPresets, ReadOnlySixHoldsReadToolsOnly) {
  const Names firstSixRead = {"workspace_status", "workspace_list", "workspace_read",
                              "workspace_diff",   "workspace_history", "workspace_brief"};
  EXPECT_EQ(readOnly6Preset({}, catalogue), firstSixRead);
  // A research template that may write is not a read-only source.
  EXPECT_EQ(readOnly6Preset({templateOf("research-notes", "research", "agent", {"workspace_publish"})}, catalogue),
            firstSixRead);
  // A read-only template's own write tools are dropped.
  EXPECT_EQ(readOnly6Preset({templateOf("r", "code", "read_only", {"workspace_read", "workspace_delete"})},
                            catalogue),
            Names{"workspace_read"});
  // No read group: nothing, never the first six of another group.
  EXPECT_EQ(readOnly6Preset({}, {tool("workspace_publish", "write"), tool("workspace_delete", "write")}), Names{});
  // The template names a read tool, but the empty catalogue has no entry to show that it is in the
  // read group, so it is dropped.
  EXPECT_EQ(readOnly6Preset({templateOf("r", "research", "readonly", {"workspace_read"})}, {}), Names{});
}

TEST(ToolPresets, ReadOnlySixOfEightPaddedReadTools) {
  // Eight tools, a to h, have a group with a space before it and a newline after it. All of them
  // count as read, and the limit of six drops g and h.
  std::vector<McpToolInfo> tools;
  for (char c = 'a'; c <= 'h'; ++c) {
    tools.push_back(tool(std::string(1, c), " Read\n"));
  }
  EXPECT_EQ(readOnly6Preset({}, tools), (Names{"a", "b", "c", "d", "e", "f"}));
}

TEST(ToolPresets, SectionsComeInTableOrderThenOtherGroups) {
  // The second list holds extra tool names. Those missing from the catalogue join the ops section
  // in name order after its own tools, so alpha_tool comes before zeta_tool. The name r is already
  // in the catalogue and is not added again.
  const auto sections = groupedMcpTools(
      {tool("s", "ops"), tool("a", "Agents"), tool("r", "read"), tool("e", ""), tool("w", "write")},
      {"zeta_tool", "alpha_tool", "r"});
  std::vector<std::pair<std::string, std::string>> titles;
  for (const auto& section : sections) {
    titles.emplace_back(section.key, section.label);
  }
  // Read, write and ops keep their fixed order although ops came first in the input. Groups
  // outside the table follow: the empty one is labelled "Other", and "Agents" gets a lower-case
  // key but a capitalised label.
  EXPECT_EQ(titles, (std::vector<std::pair<std::string, std::string>>{
                        {"read", "Read"}, {"write", "Write"}, {"ops", "Ops"}, {"", "Other"}, {"agents", "Agents"}}));
  EXPECT_EQ(sections[2].tools, (std::vector<McpToolInfo>{tool("s", "ops"), tool("alpha_tool", "ops"),
                                                         tool("zeta_tool", "ops")}));
  // Extra names are enough to create the ops section, even when the catalogue is empty.
  const auto onlyExtras = groupedMcpTools({}, {"x"});
  ASSERT_EQ(onlyExtras.size(), 1u);
  EXPECT_EQ(onlyExtras[0].label, "Ops");
}

}  // namespace
}  // namespace olto_app::records
