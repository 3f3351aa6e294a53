#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace olto_app::records {

// The five levels of workspace access an agent, a box or a template gets.
enum class AgentGrantProfile { readonly, memory, stageOnly, agent, owner };

inline constexpr std::array<AgentGrantProfile, 5> allGrantProfiles = {
    AgentGrantProfile::readonly, AgentGrantProfile::memory, AgentGrantProfile::stageOnly,
    AgentGrantProfile::agent, AgentGrantProfile::owner};

// The command line's word ("--profile", "--grant-profile") and the records' word.
std::string_view rawValue(AgentGrantProfile profile);
std::string_view title(AgentGrantProfile profile);
std::string_view shortTitle(AgentGrantProfile profile);
std::string_view summary(AgentGrantProfile profile);

// Exactly one of the five command-line words, case-sensitive.
std::optional<AgentGrantProfile> grantProfileFromRawValue(std::string_view text);

// A profile word read from another record, trimmed, case and "_" ignored,
// with the spellings "read-only", "memory-only" and "stageonly". A word
// outside the table is none: guessing `agent` for it would widen access.
std::optional<AgentGrantProfile> parseGrantProfile(std::string_view text);

// A profile named by a record: one of the five, or a word this app does
// not know, which blocks saving until the user picks a profile.
struct NamedGrantProfile {
  std::string raw;
  std::optional<AgentGrantProfile> profile;

  bool operator==(const NamedGrantProfile&) const = default;
};

NamedGrantProfile nameGrantProfile(std::string_view raw);

}  // namespace olto_app::records
