#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace olto_app {

// The display formatters of the text layer, for the screens.
class Formats : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit Formats(QObject* parent = nullptr) : QObject(parent) {}

  Q_INVOKABLE QString byteText(double bytes) const;
  Q_INVOKABLE QString countText(double value) const;
  Q_INVOKABLE QString relativeISO8601(const QString& stamp) const;
  // The first `count` user-perceived characters (grapheme clusters).
  Q_INVOKABLE QString firstCharacters(const QString& text, int count) const;
};

}  // namespace olto_app
