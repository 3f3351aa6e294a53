/*
 * Feeds agent cards to the keyed row list as one map per card, with the key and the single role
 * set once at construction.
 */
#include "model/agents/agent_list.hpp"

#include <QVariantMap>

namespace olto_app {

AgentList::AgentList(QObject* parent) : KeyedRowList(QStringLiteral("id"), {QByteArrayLiteral("presentation")}, parent) {}

void AgentList::setCards(const QList<AgentCardPresentation>& cards) {
  setRowsOf(cards, [](const AgentCardPresentation& card) {
    // The two keys must match the names given to the constructor.
    return QVariantMap{{QStringLiteral("id"), card.id}, {QStringLiteral("presentation"), QVariant::fromValue(card)}};
  });
}

}  // namespace olto_app
