/*
 * Turns handoff records into row maps and reads the first row back as the card's summary. The maps
 * are the link between the two halves: what handoffVariant writes under a key, latest() looks up
 * under the same key. The rows are keyed by handoff_id, so that member must be in the map.
 */
#include "model/drive/handoff_list.hpp"

#include <QVariantMap>

#include "model/support/qt_text.hpp"

namespace olto_app {

namespace {

QVariantMap handoffVariant(const records::HandoffRecord& handoff) {
  QVariantMap map;
  map.insert(QStringLiteral("handoff_id"), qText(handoff.handoff_id));
  map.insert(QStringLiteral("objective"), qText(handoff.objective));
  map.insert(QStringLiteral("base_revision"), qText(handoff.base_revision));
  // The key is left out while there is no result, and latest() relies on that to fall back to the
  // base revision.
  if (handoff.result_revision) {
    map.insert(QStringLiteral("result_revision"), qText(*handoff.result_revision));
  }
  map.insert(QStringLiteral("validation"), qText(handoff.validation));
  map.insert(QStringLiteral("next_action"), qText(handoff.next_action));
  map.insert(QStringLiteral("created_at"), qText(handoff.created_at));
  return map;
}

}  // namespace

HandoffList::HandoffList(QObject* parent) : KeyedRowList(QStringLiteral("handoff_id"), {}, parent) {}

// Nothing here sorts the records: latest() takes the first row for the newest, so the caller must
// pass them newest first.
void HandoffList::setHandoffs(const std::vector<records::HandoffRecord>& handoffs) {
  setRowsOf(handoffs, handoffVariant);
}

LatestHandoff HandoffList::latest() const {
  if (rows().isEmpty()) {
    return {};
  }
  const QVariantMap newest = rows().front().toMap();
  // A missing key reads as an empty string. With base "10" and result "12" the card shows "12";
  // without a result it shows "10".
  const QString result = newest.value(QStringLiteral("result_revision")).toString();
  return {.objective = newest.value(QStringLiteral("objective")).toString(),
          .revision = result.isEmpty() ? newest.value(QStringLiteral("base_revision")).toString() : result,
          .nextAction = newest.value(QStringLiteral("next_action")).toString(),
          .validation = newest.value(QStringLiteral("validation")).toString()};
}

}  // namespace olto_app
