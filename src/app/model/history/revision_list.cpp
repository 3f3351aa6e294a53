/*
 * Keys the revision rows by "sequence" and takes the latest revision's texts from the first row,
 * which relies on the rows being newest first.
 */
#include "model/history/revision_list.hpp"

#include <QVariantMap>

namespace olto_app {

RevisionList::RevisionList(QObject* parent) : KeyedRowList(QStringLiteral("sequence"), {}, parent) {}

LatestRevision RevisionList::latest() const {
  if (rows().isEmpty()) {
    return {};
  }
  const QVariantMap newest = rows().front().toMap();
  return {.actorBadge = newest.value(QStringLiteral("actorBadge")).toString(),
          .summary = newest.value(QStringLiteral("summary")).toString(),
          .when = newest.value(QStringLiteral("when")).toString()};
}

}  // namespace olto_app
