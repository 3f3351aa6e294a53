/*
 * Reconciles the held rows with a new list, matching them by the text of one member. An update
 * drops the rows whose key is gone, then settles the positions from the front, and signals changes
 * of the count and the first row once at the end. Removals, insertions and moves are bracketed by
 * their begin and end calls, which views rely on to keep their indexes right.
 */
#include "model/support/keyed_row_list.hpp"

#include <QSet>

namespace olto_app {

namespace {

constexpr int kRowRole = Qt::UserRole;

}  // namespace

KeyedRowList::KeyedRowList(QString key, const QList<QByteArray>& roles, QObject* parent)
    : QAbstractListModel(parent), key_(std::move(key)) {
  roleNames_.insert(kRowRole, QByteArrayLiteral("row"));
  for (int i = 0; i < roles.size(); ++i) {
    roleNames_.insert(kRowRole + 1 + i, roles[i]);
  }
}

int KeyedRowList::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant KeyedRowList::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
    return {};
  }
  const QVariant& row = rows_[index.row()];
  if (role == kRowRole) {
    return row;
  }
  const auto name = roleNames_.find(role);
  return name == roleNames_.end() ? QVariant() : row.toMap().value(QString::fromUtf8(*name));
}

QHash<int, QByteArray> KeyedRowList::roleNames() const { return roleNames_; }

QString KeyedRowList::keyOf(const QVariant& row) const { return row.toMap().value(key_).toString(); }

void KeyedRowList::setRows(const QVariantList& rows) {
  const int countBefore = int(rows_.size());
  const QVariant firstBefore = rows_.value(0);
  removeRowsMissingFrom(rows);
  // After each step the rows up to position match the new list: [A, C] becoming [C, A, D] moves C
  // up, leaves A and inserts D.
  for (int position = 0; position < rows.size(); ++position) {
    placeRow(position, rows[position]);
  }
  // Rows are left over only when held rows shared a key: [A, A] becoming [A] leaves one to cut.
  if (rows_.size() > rows.size()) {
    beginRemoveRows({}, int(rows.size()), int(rows_.size()) - 1);
    rows_.resize(rows.size());
    endRemoveRows();
  }
  if (rows_.size() != countBefore) {
    emit countChanged();
  }
  if (rows_.value(0) != firstBefore) {
    emit firstRowChanged();
  }
}

void KeyedRowList::removeRowsMissingFrom(const QVariantList& rows) {
  QSet<QString> kept;
  for (const QVariant& row : rows) {
    kept.insert(keyOf(row));
  }
  // From the end, a run of gone rows at a time.
  for (int last = int(rows_.size()) - 1; last >= 0; --last) {
    if (kept.contains(keyOf(rows_[last]))) {
      continue;
    }
    int first = last;
    while (first > 0 && !kept.contains(keyOf(rows_[first - 1]))) {
      --first;
    }
    beginRemoveRows({}, first, last);
    rows_.remove(first, last - first + 1);
    endRemoveRows();
    last = first;
  }
}

void KeyedRowList::placeRow(int position, const QVariant& row) {
  const QString key = keyOf(row);
  int found = -1;
  for (int i = position; i < rows_.size(); ++i) {
    if (keyOf(rows_[i]) == key) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    beginInsertRows({}, position, position);
    rows_.insert(position, row);
    endInsertRows();
    return;
  }
  if (found != position) {
    // The target is the row to insert before; as found lies further down, position needs no adding
    // of one.
    beginMoveRows({}, found, found, {}, position);
    rows_.move(found, position);
    endMoveRows();
  }
  if (rows_[position] != row) {
    rows_[position] = row;
    // Naming no roles tells views that every role may have changed.
    emit dataChanged(index(position), index(position));
  }
}

}  // namespace olto_app
