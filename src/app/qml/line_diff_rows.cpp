#include "line_diff_rows.hpp"

#include <array>

#include <QVariantMap>

#include "text/line_diff.hpp"

namespace olto_app {

QVariantList LineDiff::rows(const QString& local, const QString& agent) const {
  static const std::array<QString, 4> kKinds = {QStringLiteral("same"), QStringLiteral("added"),
                                                QStringLiteral("removed"), QStringLiteral("changed")};
  QVariantList rows;
  for (const text::DiffLine& line : text::lineDiff(local.toStdString(), agent.toStdString())) {
    QVariantMap row;
    row.insert(QStringLiteral("id"), static_cast<qlonglong>(line.id));
    if (line.leftNumber) {
      row.insert(QStringLiteral("leftNumber"), static_cast<qlonglong>(*line.leftNumber));
    }
    if (line.rightNumber) {
      row.insert(QStringLiteral("rightNumber"), static_cast<qlonglong>(*line.rightNumber));
    }
    row.insert(QStringLiteral("leftText"), QString::fromStdString(line.leftText));
    row.insert(QStringLiteral("rightText"), QString::fromStdString(line.rightText));
    row.insert(QStringLiteral("kind"), kKinds[static_cast<std::size_t>(line.kind)]);
    rows.append(row);
  }
  return rows;
}

}  // namespace olto_app
