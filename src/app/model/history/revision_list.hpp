#pragma once

#include <QString>

#include "model/support/keyed_row_list.hpp"

namespace olto_app {

// The newest revision as the drive screen's activity strip shows it; empty
// without one.
struct LatestRevision {
  Q_GADGET
  Q_PROPERTY(QString actorBadge MEMBER actorBadge)
  Q_PROPERTY(QString summary MEMBER summary)
  // How long ago, as of the load.
  Q_PROPERTY(QString when MEMBER when)

 public:
  QString actorBadge;
  QString summary;
  QString when;

  bool operator==(const LatestRevision&) const = default;
};

// The revisions of the last history load, newest first, one row per
// sequence. A card reads its revision whole, as the role "row"
// (revisionVariant's members): its undo, reverts and recovery take it.
class RevisionList : public olto_app::KeyedRowList {
  Q_OBJECT
  Q_PROPERTY(olto_app::LatestRevision latest READ latest NOTIFY firstRowChanged FINAL)

 public:
  explicit RevisionList(QObject* parent = nullptr);

  LatestRevision latest() const;
};

}  // namespace olto_app
