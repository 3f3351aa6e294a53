/*
 * Turns one agent record and the tier word held for it into the flat value a card displays. The
 * word is parsed to a grant profile, the records layer derives the card state from agent and
 * profile, and the result is copied out as text and flags. Nothing is kept between calls, so a
 * changed pick shows only when the card is built again.
 */
#include "model/agents/agent_card.hpp"

#include "model/support/qt_text.hpp"
#include "records/agent_tiers.hpp"
#include "records/grant_profile.hpp"

namespace olto_app {

AgentCardPresentation agentCardPresentation(const records::AgentEntry& agent, const QString& chosen) {
  const records::AgentCardState state =
      records::agentCardState(agent, records::grantProfileFromRawValue(chosen.toStdString()));
  const QString profile = agent.profile ? qText(*agent.profile) : QString();
  // Designated initializers must follow the declaration order of the struct's members, so a new
  // field goes at the same position in both. With no effective tier, `effective` is empty and
  // `tierNote` quotes the configured profile instead of a summary.
  return {.id = qText(agent.id),
          .name = qText(agent.name),
          .categoryBadge = qText(agent.categoryBadge()),
          .categorySymbol = qText(agent.categoryIcon()),
          .configPath = qText(agent.config_path),
          .detected = agent.detected,
          .connected = agent.connected,
          .skillsInstalled = agent.skills_installed,
          .profile = profile,
          .workspaceMismatch = agent.hasWorkspaceMismatch(),
          .configuredWorkspace = agent.configured_workspace ? qText(*agent.configured_workspace) : QString(),
          .effective = state.effective ? qText(records::rawValue(*state.effective)) : QString(),
          .actionTitle = qText(state.actionTitle),
          .actionPrimary = state.actionPrimary,
          .stateTitle = qText(state.stateTitle),
          .tierNote = state.effective ? qText(records::summary(*state.effective))
                                      : QStringLiteral("Pick a grant tier: the configured profile “") + profile +
                                            QStringLiteral("” is not one this app knows.")};
}

}  // namespace olto_app
