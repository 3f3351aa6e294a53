#pragma once

#include <QVariantList>
#include <QVariantMap>

#include "model/app_actions.hpp"
#include "support/stand_in_drive.hpp"

namespace olto_app::testing {

// The real AppActions for the drive screen under test, its menus following
// the test's drive and release check; an action run is recorded instead,
// each {name: "run", argument: [action, menu]}.
class StandInActions : public AppActions {
  Q_OBJECT
  Q_PROPERTY(QVariantList calls READ calls NOTIFY callsChanged)

 public:
  using AppActions::AppActions;

  QVariantList calls() const { return calls_; }

  void run(WindowAction action, ActionMenu from) override {
    const QVariantList argument{static_cast<int>(action), static_cast<int>(from)};
    calls_.append(QVariantMap{{QStringLiteral("name"), QStringLiteral("run")}, {QStringLiteral("argument"), argument}});
    emit callsChanged();
  }

  // The calls of that action, each {name, argument}.
  Q_INVOKABLE QVariantList called(const QString& name) const { return callsNamed(calls_, name); }

 signals:
  void callsChanged();

 private:
  QVariantList calls_;
};

}  // namespace olto_app::testing
