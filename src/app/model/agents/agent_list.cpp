#include "model/agents/agent_list.hpp"

#include <QVariantMap>

namespace olto_app {

AgentList::AgentList(QObject* parent) : KeyedRowList(QStringLiteral("id"), {QByteArrayLiteral("presentation")}, parent) {}

void AgentList::setCards(const QList<AgentCardPresentation>& cards) {
  QVariantList rows;
  rows.reserve(cards.size());
  for (const AgentCardPresentation& card : cards) {
    rows.append(QVariantMap{{QStringLiteral("id"), card.id}, {QStringLiteral("presentation"), QVariant::fromValue(card)}});
  }
  setRows(rows);
}

}  // namespace olto_app
