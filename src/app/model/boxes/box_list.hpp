#pragma once

#include <string>
#include <vector>

#include "model/boxes/box_card_figures.hpp"
#include "model/support/keyed_row_list.hpp"
#include "records/box_entry.hpp"
#include "records/box_templates.hpp"

namespace olto_app {

// The boxes of the last box list in the program's order, one row per box
// id. A card reads its box through typed roles: "boxId", "name",
// "description" ("" for none), "mountPath", "mounted", "workspaceExists",
// "hostedConnected", "revision" (decimal text, exact past 2^53; "" for
// none) and "figures", what the card shows (BoxCardFigures), worked out
// again when the boxes, the templates or the active box change.
class BoxList : public olto_app::KeyedRowList {
  Q_OBJECT

 public:
  explicit BoxList(QObject* parent = nullptr);

  void setBoxes(const std::vector<records::BoxEntry>& boxes);
  void setTemplates(const std::vector<records::BoxTemplate>& templates, int catalogueTotal);
  void setActiveBox(const std::string& activeBoxId, const std::string& workspacePath);
  // Boxes and templates given as JSON arrays in the program's member names,
  // for lists that do not come from the program; false, and nothing shown,
  // when one does not read.
  Q_INVOKABLE bool showJson(const QString& boxes, const QString& templates, int catalogueTotal,
                            const QString& activeBoxId, const QString& workspacePath);

  // The listed box of that id, else null.
  const records::BoxEntry* box(const QString& boxId) const;

 signals:
  // The boxes were listed again (the same ones, perhaps).
  void boxesListed();

 private:
  void present();

  std::vector<records::BoxEntry> boxes_;
  std::vector<records::BoxTemplate> templates_;
  int catalogueTotal_ = kDefaultMcpToolCount;
  std::string activeBoxId_;
  std::string workspacePath_;
};

}  // namespace olto_app
