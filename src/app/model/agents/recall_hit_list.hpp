#pragma once

#include "model/support/keyed_row_list.hpp"

namespace olto_app {

// The hits of a recall search as the sheet's cards show them, one row per
// hit id: "path", "snippet", "project" and "memoryType" ("" when none),
// "matchModeLabel" and "scoreText".
class RecallHitList : public olto_app::KeyedRowList {
  Q_OBJECT

 public:
  explicit RecallHitList(QObject* parent = nullptr);
};

}  // namespace olto_app
