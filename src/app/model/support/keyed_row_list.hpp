#pragma once

#include <iterator>

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace olto_app {

// A list of rows, each a map of members, that an update changes in place:
// rows whose key is gone are removed, new ones inserted, moved ones moved
// and changed ones signalled, so a view keeps the delegates of the rows that
// stayed. Each member named in `roles` is a role of that name; the role
// "row" is the whole map, for the actions that take one. Subclasses name it
// with its namespace: the QML type tools find a base class only by its full
// name, and without it know nothing of `count`.
class KeyedRowList : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)

 public:
  KeyedRowList(QString key, const QList<QByteArray>& roles, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const QVariantList& rows() const { return rows_; }
  // The rows of the next state, in their order; keys are unique.
  Q_INVOKABLE void setRows(const QVariantList& rows);
  // The rows made from `records` by `rowOf`, one each, in their order.
  template <typename Records, typename RowOf>
  void setRowsOf(const Records& records, RowOf rowOf) {
    QVariantList rows;
    rows.reserve(static_cast<qsizetype>(std::size(records)));
    for (const auto& record : records) {
      rows.append(rowOf(record));
    }
    setRows(rows);
  }

 signals:
  void countChanged();
  // The first row is another one or changed: lists shown by their newest
  // row follow it.
  void firstRowChanged();

 private:
  QString keyOf(const QVariant& row) const;
  void removeRowsMissingFrom(const QVariantList& rows);
  // Puts `row` at `position`: in place, moved from further down, or new.
  void placeRow(int position, const QVariant& row);

  QString key_;
  QHash<int, QByteArray> roleNames_;
  QVariantList rows_;
};

}  // namespace olto_app
