#pragma once

#include <string>
#include <string_view>

#include "records/coding_agents.hpp"
#include "records/grant_profile.hpp"

namespace olto_app::records {

// The snippet the hub copies when the program gives none: the AGENTS.md
// lines, or the MCP server entry that runs `program` on `workspace` with
// the profile, with every value escaped as JSON requires.
std::string localAgentSnippet(AgentSnippetKind kind, std::string_view program, std::string_view workspace,
                              AgentGrantProfile profile);

}  // namespace olto_app::records
