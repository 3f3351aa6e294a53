#pragma once

#include <QList>

#include "model/agents/agent_card.hpp"
#include "model/support/keyed_row_list.hpp"

namespace olto_app {

// The agents' cards the hub shows, one row per agent id; the role
// "presentation" is the card's typed presentation.
class AgentList : public olto_app::KeyedRowList {
  Q_OBJECT

 public:
  explicit AgentList(QObject* parent = nullptr);

  void setCards(const QList<AgentCardPresentation>& cards);
};

}  // namespace olto_app
