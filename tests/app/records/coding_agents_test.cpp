// The agents report and snippet readers, and which agents "Select
// detected" picks.

#include "records/coding_agents.hpp"

#include <gtest/gtest.h>

namespace olto_app::records {
namespace {

using nlohmann::json;

// The name repeats the id, and category, connected and workspace_matches keep the defaults of
// AgentEntry, so a test sets only what it is about.
AgentEntry agent(std::string id, bool detected) {
  AgentEntry entry;
  entry.id = id;
  entry.name = id;
  entry.detected = detected;
  return entry;
}

TEST(CodingAgents, AnEntryWithOnlyIdAndNameTakesTheDefaults) {
  // The null stands for a workspace comparison that was not reported. It must read as true like a
  // missing key, or an agent nobody has connected could be shown as pointing at the wrong
  // workspace.
  const auto entry = readAgentEntry(json{{"id", "claude"}, {"name", "Claude Code"}, {"workspace_matches", nullptr}});
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->category, "cli");
  EXPECT_EQ(entry->config_path, "");
  EXPECT_FALSE(entry->detected);
  EXPECT_FALSE(entry->connected);
  EXPECT_TRUE(entry->workspace_matches);
  EXPECT_FALSE(entry->skills_installed);
  EXPECT_EQ(entry->categoryBadge(), "CLI");
  EXPECT_EQ(entry->categoryIcon(), "terminal");
  EXPECT_FALSE(entry->hasWorkspaceMismatch());
}

TEST(CodingAgents, BadgesIconsAndMismatch) {
  AgentEntry entry = agent("c", false);
  entry.category = "IDE";
  EXPECT_EQ(entry.categoryBadge(), "IDE");
  EXPECT_EQ(entry.categoryIcon(), "chevron.left.forwardslash.chevron.right");
  entry.category = "desktop";
  EXPECT_EQ(entry.categoryBadge(), "Desktop");
  EXPECT_EQ(entry.categoryIcon(), "macwindow");
  entry.connected = true;
  // A connected agent whose workspace does not match is the combination that raises the mismatch.
  entry.workspace_matches = false;
  EXPECT_TRUE(entry.hasWorkspaceMismatch());
}

TEST(CodingAgents, WrappedAndFlatReportsReadAlikeAndABrokenEntryFailsAll) {
  const json agents = json::array({{{"id", "a"}, {"name", "A"}, {"detected", true}}});
  // Path, rules and agents are compared one by one below, so a member read in only one of the two
  // shapes would show up.
  const auto wrapped = readAgentsListEnvelope(
      json{{"ok", true}, {"data", {{"workspace_path", "/w"}, {"protected_rules", {"AGENTS.md"}}, {"agents", agents}}}});
  const auto flat =
      readAgentsListEnvelope(json{{"workspace_path", "/w"}, {"protected_rules", {"AGENTS.md"}}, {"agents", agents}});
  ASSERT_TRUE(wrapped && flat);
  EXPECT_EQ(wrapped->resolved().agents, flat->resolved().agents);
  EXPECT_EQ(wrapped->resolved().workspace_path, flat->resolved().workspace_path);
  EXPECT_EQ(wrapped->resolved().protected_rules, flat->resolved().protected_rules);
  // Without data, a missing agents list reads as empty, even for a reply that is not ok.
  EXPECT_TRUE(readAgentsListEnvelope(json{{"ok", false}})->resolved().agents.empty());

  // An empty data object fails, because inside the wrapper the agents list is required. The next
  // two fail on a single entry: one lacks its name, the other sends 1 where detected needs a
  // boolean.
  EXPECT_FALSE(readAgentsListEnvelope(json{{"data", json::object()}}));
  EXPECT_FALSE(readAgentsListEnvelope(json{{"agents", {{{"id", "a"}}}}}));
  EXPECT_FALSE(readAgentsListEnvelope(json{{"agents", {{{"id", "a"}, {"name", "A"}, {"detected", 1}}}}}));
}

TEST(CodingAgents, SnippetPrefersDataEvenWhenEmpty) {
  // The presence of data decides which level is read, not what it holds, so the "x" beside it is
  // ignored and the snippet stays empty.
  EXPECT_FALSE(readAgentSnippetEnvelope(json{{"data", json::object()}, {"agents_md", "x"}})->resolved().agents_md);
  EXPECT_EQ(readAgentSnippetEnvelope(json{{"mcp_json", "{}"}})->resolved().mcp_json, "{}");
}

TEST(CodingAgents, SelectDetectedPicksOnlyDetectedAgents) {
  const std::vector<AgentEntry> agents = {
agent("a", false), agent("b", true), agent("c", true)
  };
  // The ids come back in the order of the input list, and "a" is left out because it was not
  // detected.
  EXPECT_EQ(detectedAgentIds(agents), (std::vector<std::string>{"b", "c"}));
  const std::vector<AgentEntry> noneDetected = {agent("a", false), agent("b", false)};
  EXPECT_TRUE(detectedAgentIds(noneDetected).empty());
}

}  // namespace
}  // namespace olto_app::records
