/*
 * Writes the snippet text by hand to fix its layout and key order, leaving only the quoting of
 * variable values to the JSON library.
 */
#include "records/agent_snippets.hpp"

#include <nlohmann/json.hpp>

namespace olto_app::records {

namespace {

std::string jsonString(std::string_view text) {
  // The result carries its own quotes, so callers add none: a"b becomes "a\"b". With the replace
  // handler, invalid UTF-8 becomes U+FFFD where dump() would otherwise throw.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string localAgentSnippet(AgentSnippetKind kind, std::string_view program, std::string_view workspace,
                              AgentGrantProfile profile) {
  // The Markdown text is fixed and ignores the other arguments.
  if (kind == AgentSnippetKind::agentsMarkdown) {
    return "## Olto Drive Shared Memory\n"
           "- Call `workspace_brief` at the start of every task and `memory_recall` before searching from scratch.\n"
           "- Write durable decisions and handoffs to `memory/` via the `olto-drive` MCP server.";
  }
  return "{\n"
         "  \"mcpServers\": {\n"
         "    \"olto-drive\": {\n"
         "      \"command\": " + jsonString(program) + ",\n"
         "      \"args\": [\"--workspace\", " + jsonString(workspace) + ", \"mcp\", \"--grant-profile\", " +
         jsonString(rawValue(profile)) + "]\n"
         "    }\n"
         "  }\n"
         "}";
}

}  // namespace olto_app::records
