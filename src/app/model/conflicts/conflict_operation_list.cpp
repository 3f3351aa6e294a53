/*
 * Shows a session's operations to Qt views as a flat list model. It holds no copy: rows, decisions
 * and selection are read from the session at each call, so the session must outlive the model and
 * report its changes through replaceRows or rowsChanged.
 */
#include "model/conflicts/conflict_operation_list.hpp"

#include "model/conflicts/conflict_operation_presentation.hpp"
#include "model/conflicts/conflict_session.hpp"

namespace olto_app {

ConflictOperationList::ConflictOperationList(const ConflictSession& session) : session_(session) {}

int ConflictOperationList::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(session_.operations().size());
}

QVariant ConflictOperationList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) {
    return {};
  }
  const auto position = static_cast<std::size_t>(index.row());
  const records::ConflictCandidateOp& op = session_.operations()[position];
  switch (role) {
    case Operation:
      return QVariant::fromValue(conflictOperationPresentation(op));
    case Decision:
      return ConflictSession::decisionName(session_.decisionOf(position));
    case DecisionLabel:
      return ConflictSession::decisionLabel(session_.decisionOf(position));
    case Selected:
      return index.row() == session_.selectedIndex();
    default:
      return {};
  }
}

QHash<int, QByteArray> ConflictOperationList::roleNames() const {
  return {{Operation, "operation"}, {Decision, "decision"}, {DecisionLabel, "decisionLabel"}, {Selected, "selected"}};
}

// The change must run between the two reset calls, so that views drop their old indexes before the
// operations are swapped.
void ConflictOperationList::replaceRows(const std::function<void()>& change) {
  beginResetModel();
  change();
  endResetModel();
}

void ConflictOperationList::rowsChanged(int first, int last, const QList<int>& roles) {
  // An empty range, such as 0 to -1, emits nothing.
  if (first <= last) {
    emit dataChanged(index(first), index(last), roles);
  }
}

}  // namespace olto_app
