#pragma once

#include "model/support/keyed_row_list.hpp"

namespace olto_app {

// The revisions of the last history load, newest first, one row per
// sequence. A card reads its revision whole, as the role "row"
// (revisionVariant's members): its undo, reverts and recovery take it.
class RevisionList : public KeyedRowList {
  Q_OBJECT

 public:
  explicit RevisionList(QObject* parent = nullptr);
};

}  // namespace olto_app
