#include "model/boxes/box_list.hpp"

#include "model/boxes/box_variants.hpp"

namespace olto_app {

BoxList::BoxList(QObject* parent) : KeyedRowList(QStringLiteral("id"), {}, parent) {}

void BoxList::setBoxes(const std::vector<records::BoxEntry>& boxes) {
  QVariantList rows;
  rows.reserve(static_cast<qsizetype>(boxes.size()));
  for (const records::BoxEntry& box : boxes) {
    rows.append(boxEntryVariant(box));
  }
  setRows(rows);
}

}  // namespace olto_app
