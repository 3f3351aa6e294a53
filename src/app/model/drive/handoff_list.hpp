#pragma once

#include <vector>

#include <QString>

#include "model/support/keyed_row_list.hpp"
#include "records/handoffs.hpp"

namespace olto_app {

// The newest handoff as the drive screen's card shows it; empty without one.
struct LatestHandoff {
  Q_GADGET
  Q_PROPERTY(QString objective MEMBER objective)
  // The revision the handoff ended at, else the one it started from.
  Q_PROPERTY(QString revision MEMBER revision)
  Q_PROPERTY(QString nextAction MEMBER nextAction)
  Q_PROPERTY(QString validation MEMBER validation)

 public:
  QString objective;
  QString revision;
  QString nextAction;
  QString validation;

  bool operator==(const LatestHandoff&) const = default;
};

// The handoffs of the last load, newest first, one row per handoff id; each
// row a map of the program's members.
class HandoffList : public olto_app::KeyedRowList {
  Q_OBJECT
  Q_PROPERTY(olto_app::LatestHandoff latest READ latest NOTIFY firstRowChanged FINAL)

 public:
  explicit HandoffList(QObject* parent = nullptr);

  void setHandoffs(const std::vector<records::HandoffRecord>& handoffs);
  LatestHandoff latest() const;
};

}  // namespace olto_app
