#pragma once

#include <QVariantList>

#include "model/app_actions.hpp"
#include "support/recorded_calls.hpp"
#include "support/stand_in_drive.hpp"

namespace olto_app::testing {

// The real AppActions for the drive screen under test, its menus following
// the test's drive and release check; an action run is recorded instead,
// each {name: "run", argument: [action, menu]}.
class StandInActions : public AppActions {
  Q_OBJECT

 public:
  using AppActions::AppActions;

  void run(WindowAction action, ActionMenu from) override {
    calls_.add(QStringLiteral("run"), QVariantList{static_cast<int>(action), static_cast<int>(from)});
  }

  // The calls of that action, each {name, argument}.
  Q_INVOKABLE QVariantList called(const QString& name) const { return calls_.named(name); }

 private:
  RecordedCalls calls_;
};

}  // namespace olto_app::testing
