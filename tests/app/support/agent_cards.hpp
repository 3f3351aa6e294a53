/*
 * Reads the agent cards back out of an AgentList's rows, so a test can check them all in order or
 * pick one by its id.
 */
#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "model/agents/agent_list.hpp"

namespace olto_app::testing {

// The cards a list shows, in its order.
inline QList<AgentCardPresentation> cardsOf(const AgentList& list) {
  QList<AgentCardPresentation> cards;
  for (const QVariant& row : list.rows()) {
    cards.append(row.toMap().value(QStringLiteral("presentation")).value<AgentCardPresentation>());
  }
  return cards;
}

// The first card with that id, or nullopt when no row has it.
inline std::optional<AgentCardPresentation> cardOf(const AgentList& list, const QString& id) {
  for (const AgentCardPresentation& card : cardsOf(list)) {
    if (card.id == id) {
      return card;
    }
  }
  return std::nullopt;
}

}  // namespace olto_app::testing
