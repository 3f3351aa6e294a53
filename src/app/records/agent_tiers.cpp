/*
 * Decides an agent card's tier and wording from the configured profile word, the tier picked and a
 * default by category. The two entry points rank these differently: seeding puts a recognised
 * configured profile first, while the card puts the pick first. In both, the category default
 * applies only when the agent has no profile word at all.
 */
#include "records/agent_tiers.hpp"

#include "records/ascii_case.hpp"

namespace olto_app::records {

namespace {

AgentGrantProfile categoryDefault(const AgentEntry& agent) {
  return lowercaseAscii(agent.category) == "desktop" ? AgentGrantProfile::memory : AgentGrantProfile::agent;
}

std::optional<AgentGrantProfile> configured(const AgentEntry& agent) {
  // None means either no word or an unknown one; callers look at agent.profile to tell them apart.
  return agent.profile ? parseGrantProfile(*agent.profile) : std::nullopt;
}

}  // namespace

std::optional<AgentGrantProfile> seededTier(const AgentEntry& agent, std::optional<AgentGrantProfile> chosen) {
  if (const auto known = configured(agent)) {
    return known;
  }
  if (chosen) {
    return chosen;
  }
  return agent.profile ? std::nullopt : std::optional(categoryDefault(agent));
}

AgentCardState agentCardState(const AgentEntry& agent, std::optional<AgentGrantProfile> chosen) {
  AgentCardState state;
  const std::optional<AgentGrantProfile> current = configured(agent);
  state.effective = chosen ? chosen : agent.profile ? current : std::optional(categoryDefault(agent));
  // With an unknown word, current is none, so a pick on a connected agent counts as a change, and
  // no pick leaves both sides none and nothing pending. A connected agent without a word is always
  // pending, whatever the tier.
  state.pendingChange = agent.profile ? agent.connected && current != state.effective : agent.connected;
  state.actionTitle = !agent.connected ? "Connect" : state.pendingChange ? "Update" : "Re-apply";
  state.actionPrimary = !agent.connected || state.pendingChange;
  if (agent.connected) {
    // A connection without a profile word serves the agent tier.
    const std::optional<AgentGrantProfile> shown = agent.profile ? current : AgentGrantProfile::agent;
    state.stateTitle = "Connected · " + (shown ? std::string(shortTitle(*shown)) : std::string("Unknown grant"));
  } else {
    state.stateTitle = agent.detected ? "Detected" : "Not installed";
  }
  return state;
}

}  // namespace olto_app::records
