#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/box_entry.hpp"
#include "records/grant_profile.hpp"

namespace olto_app::records {

// The argument vectors of the box commands. Text the user typed or a record
// carries is never a bare word: an option's value goes in as "--opt=value"
// and names and ids come after "--", so a name "-x" or a description
// "-- notes" is taken as text, not as an option.
using Arguments = std::vector<std::string>;

struct CreateBoxRequest {
  std::string name;
  std::string description;
  std::optional<std::string> templateId;
  std::optional<std::vector<std::string>> mcpToolsOverride;
  std::optional<std::vector<std::string>> cliToolsOverride;
  std::optional<AgentGrantProfile> grantProfileOverride;
  std::vector<std::string> agents;
  bool activate = false;
};

// None when the trimmed name is empty (the action is refused).
std::optional<Arguments> createBoxArguments(const CreateBoxRequest& request);
std::optional<Arguments> forkBoxArguments(const BoxEntry& source, std::string_view newName,
                                          std::string_view description);
std::optional<Arguments> renameBoxArguments(const BoxEntry& box, std::string_view newName);
Arguments deleteBoxArguments(const BoxEntry& box);
Arguments switchBoxArguments(const BoxEntry& box);
Arguments boxDoctorArguments(std::string_view boxId);

// Replaces a box's tool profile; the profile must be a known one, so an
// unknown profile cannot be saved until the user picks one.
Arguments updateBoxToolsArguments(std::string_view boxId, const std::vector<std::string>& mcpTools,
                                  const std::vector<std::string>& cliTools, AgentGrantProfile grantProfile);
Arguments resetBoxToolsArguments(std::string_view boxId);
Arguments saveBoxAsTemplateArguments(std::string_view boxId, std::string_view name, std::string_view tagline);
Arguments deleteCustomTemplateArguments(std::string_view templateId);

}  // namespace olto_app::records
