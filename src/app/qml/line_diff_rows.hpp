#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace olto_app {

// The side-by-side line diff for the screens: one map per row with "id",
// "leftNumber" and "rightNumber" (absent when the side has no line),
// "leftText", "rightText" and "kind" ("same", "added", "removed", "changed").
class LineDiff : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit LineDiff(QObject* parent = nullptr) : QObject(parent) {}

  Q_INVOKABLE QVariantList rows(const QString& local, const QString& agent) const;
};

}  // namespace olto_app
