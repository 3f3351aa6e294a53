#pragma once

#include <optional>
#include <string>

#include "records/coding_agents.hpp"
#include "records/grant_profile.hpp"

namespace olto_app::records {

// The tier an agent's card starts with when the hub sees a new report: the
// configured profile when this app knows it; else the tier chosen before;
// else, for an agent without a profile, memory for desktop apps and agent
// for the rest. A configured profile the app does not know (or an empty
// one) seeds nothing: the user has to pick before anything is saved.
std::optional<AgentGrantProfile> seededTier(const AgentEntry& agent, std::optional<AgentGrantProfile> chosen);

// What the agent card shows and may do, from the agent and the tier picked
// on its card (none when nothing was picked).
struct AgentCardState {
  // The tier the action buttons apply; none blocks them.
  std::optional<AgentGrantProfile> effective;
  // The tier differs from the configured one.
  bool pendingChange = false;
  // "Connect", "Update" or "Re-apply".
  std::string actionTitle;
  bool actionPrimary = false;
  // "Connected · Memory", "Detected" or "Not installed".
  std::string stateTitle;
};

AgentCardState agentCardState(const AgentEntry& agent, std::optional<AgentGrantProfile> chosen);

}  // namespace olto_app::records
