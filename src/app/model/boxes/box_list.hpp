#pragma once

#include <vector>

#include "model/support/keyed_row_list.hpp"
#include "records/box_entry.hpp"

namespace olto_app {

// The boxes of the last box list in the program's order, one row per box
// id. A card reads its box whole, as the role "row" (boxEntryVariant's
// members): its figures, forms and inspector all take the box.
class BoxList : public KeyedRowList {
  Q_OBJECT

 public:
  explicit BoxList(QObject* parent = nullptr);

  void setBoxes(const std::vector<records::BoxEntry>& boxes);
};

}  // namespace olto_app
