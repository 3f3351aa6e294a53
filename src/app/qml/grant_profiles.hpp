#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace olto_app {

// The five grant profiles for the screens, in the order every screen lists
// them: each a map of "raw", "title", "shortTitle" and "summary".
class GrantProfiles : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QVariantList all READ all CONSTANT)

 public:
  explicit GrantProfiles(QObject* parent = nullptr) : QObject(parent) {}

  QVariantList all() const;
  // The profile's map for one of the five command-line words; empty for any
  // other text.
  Q_INVOKABLE QVariantMap profile(const QString& raw) const;
};

}  // namespace olto_app
