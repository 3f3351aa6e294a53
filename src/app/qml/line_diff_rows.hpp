#pragma once

#include <vector>

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "text/line_diff.hpp"

namespace olto_app {

// The side-by-side line diff of the head's text and the agent's, one row per
// line pair: "kind" ("same", "added", "removed", "changed"), "leftNumber" and
// "rightNumber" ("" where the side has no line), "leftText" and "rightText".
// Every change of either text makes the rows anew.
class LineDiffRows : public QAbstractListModel, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString local READ local WRITE setLocal NOTIFY localChanged FINAL)
  Q_PROPERTY(QString agent READ agent WRITE setAgent NOTIFY agentChanged FINAL)
  Q_PROPERTY(int count READ count NOTIFY countChanged FINAL)

 public:
  enum Role { Kind = Qt::UserRole + 1, LeftNumber, RightNumber, LeftText, RightText };

  explicit LineDiffRows(QObject* parent = nullptr);

  QString local() const { return local_; }
  void setLocal(const QString& local);
  QString agent() const { return agent_; }
  void setAgent(const QString& agent);
  int count() const { return static_cast<int>(lines_.size()); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // A screen sets both texts before the first diff is made.
  void classBegin() override { complete_ = false; }
  void componentComplete() override;

 signals:
  void localChanged();
  void agentChanged();
  void countChanged();
  // The rows are about to be made anew: what was measured of them is stale.
  void replacing();

 private:
  void rediff();

  QString local_;
  QString agent_;
  bool complete_ = true;
  std::vector<text::DiffLine> lines_;
};

}  // namespace olto_app
