/*
 * Serves the diff of two texts as a flat list model. A changed text, or the end of the component's
 * set-up, computes all lines again and resets the model, so no index outlives a change. Between
 * classBegin() and componentComplete() the setters only store and signal; an instance made
 * directly in C++ starts complete and diffs at once.
 */
#include "line_diff_rows.hpp"

#include <array>

namespace olto_app {

namespace {

QString numberText(const std::optional<std::size_t>& number) {
  return number ? QString::number(*number) : QString();
}

}  // namespace

LineDiffRows::LineDiffRows(QObject* parent) : QAbstractListModel(parent) {}

void LineDiffRows::setLocal(const QString& local) {
  if (local == local_) {
    return;
  }
  local_ = local;
  emit localChanged();
  rediff();
}

void LineDiffRows::setAgent(const QString& agent) {
  if (agent == agent_) {
    return;
  }
  agent_ = agent;
  emit agentChanged();
  rediff();
}

void LineDiffRows::componentComplete() {
  complete_ = true;
  rediff();
}

void LineDiffRows::rediff() {
  if (!complete_) {
    return;
  }
  const int before = count();
  // Sent before the reset begins, while the old rows can still be read.
  emit replacing();
  beginResetModel();
  lines_ = text::lineDiff(local_.toStdString(), agent_.toStdString());
  endResetModel();
  if (count() != before) {
    emit countChanged();
  }
}

// A valid parent is a row, and rows of a flat list have no children.
int LineDiffRows::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant LineDiffRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) {
    return {};
  }
  // Indexed by the numeric value of line.kind, so the order here must match that enum's.
  static const std::array<QString, 4> kKinds = {QStringLiteral("same"), QStringLiteral("added"),
                                                QStringLiteral("removed"), QStringLiteral("changed")};
  const text::DiffLine& line = lines_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Kind:
      return kKinds[static_cast<std::size_t>(line.kind)];
    case LeftNumber:
      return numberText(line.leftNumber);
    case RightNumber:
      return numberText(line.rightNumber);
    case LeftText:
      return QString::fromStdString(line.leftText);
    case RightText:
      return QString::fromStdString(line.rightText);
    default:
      return {};
  }
}

QHash<int, QByteArray> LineDiffRows::roleNames() const {
  return {{Kind, "kind"},
          {LeftNumber, "leftNumber"},
          {RightNumber, "rightNumber"},
          {LeftText, "leftText"},
          {RightText, "rightText"}};
}

}  // namespace olto_app
