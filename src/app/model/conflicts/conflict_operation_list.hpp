#pragma once

#include <functional>

#include <QAbstractListModel>
#include <QHash>
#include <QVariant>

namespace olto_app {

class ConflictSession;

// The operations of the conflict on the review sheet, one row each, as their
// chips show them: "operation" (a ConflictOperationPresentation), "decision"
// ("keepLocal", "keepAgent" or "edited"), "decisionLabel" and "selected".
class ConflictOperationList : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { Operation = Qt::UserRole + 1, Decision, DecisionLabel, Selected };

  explicit ConflictOperationList(const ConflictSession& session);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // The session seeds another conflict through `change`: every row anew.
  void replaceRows(const std::function<void()>& change);
  // Rows whose decision or selection changed.
  void rowsChanged(int first, int last, const QList<int>& roles);

 private:
  const ConflictSession& session_;
};

}  // namespace olto_app
