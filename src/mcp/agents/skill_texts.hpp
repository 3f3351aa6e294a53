#pragma once

// The two skill documents installed for coding agents and the guidance block
// the snippet prints; constant texts of the program.

#include <string_view>

namespace olto_drive::agents {

extern const std::string_view kWorkspaceSkill;
extern const std::string_view kHandoffSkill;
// Holds one "{}" for the workspace path.
extern const std::string_view kAgentsMdTemplate;

}  // namespace olto_drive::agents
