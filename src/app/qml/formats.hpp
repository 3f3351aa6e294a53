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
  Q_INVOKABLE QString fileCountText(double files) const;
};

}  // namespace olto_app
