// The snippets the hub copies when the program gives none.

#include "records/agent_snippets.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace olto_app::records {
namespace {

// Builds the local snippet for two kinds and checks the Markdown character by character, the JSON
// by its layout and by parsing it back. The path and profile arguments leave no trace in the
// Markdown, while the JSON carries the program, the workspace and the profile.
TEST(AgentSnippets, TheMarkdownIsThreeFixedLines) {
  const std::string text = localAgentSnippet(AgentSnippetKind::agentsMarkdown, "/p", "/w", AgentGrantProfile::owner);
  EXPECT_EQ(text,
            "## Olto Drive Shared Memory\n"
            "- Call `workspace_brief` at the start of every task and `memory_recall` before searching from scratch.\n"
            "- Write durable decisions and handoffs to `memory/` via the `olto-drive` MCP server.");
}

TEST(AgentSnippets, TheJsonIsEightLinesAJsonReaderAcceptsWhateverThePath) {
  // Quotes, a backslash and a tab would each break a JSON string if they were copied in unescaped.
  const std::string workspace = "/home/a \"quoted\"\\ws\ttab";
  const std::string text =
      localAgentSnippet(AgentSnippetKind::mcpJSON, "/usr/bin/olto-drive", workspace, AgentGrantProfile::readonly);
  // Seven line breaks and none at the end make eight lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
  EXPECT_NE(text.back(), '\n');
  const auto document = nlohmann::json::parse(text);
  const auto& server = document["mcpServers"]["olto-drive"];
  EXPECT_EQ(server["command"], "/usr/bin/olto-drive");
  EXPECT_EQ(server["args"],
            nlohmann::json::array({"--workspace", workspace, "mcp", "--grant-profile", "readonly"}));
  EXPECT_NE(text.find("      \"args\": [\"--workspace\", "), std::string::npos);
}

}  // namespace
}  // namespace olto_app::records
