#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace olto_app::testing {

// What a stand-in ran in place of the real model's actions, in order, each a
// map {name, argument}: the screens' tests read those of one action through
// the stand-in's `called`.
class RecordedCalls {
 public:
  void add(const QString& name, const QVariant& argument = {}) {
    calls_.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("argument"), argument}});
  }

  QVariantList named(const QString& name) const {
    QVariantList found;
    for (const QVariant& call : calls_) {
      if (call.toMap().value(QStringLiteral("name")).toString() == name) {
        found.append(call);
      }
    }
    return found;
  }

 private:
  QVariantList calls_;
};

}  // namespace olto_app::testing
