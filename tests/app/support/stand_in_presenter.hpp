#pragma once

#include <optional>

#include <QJSValue>
#include <QObject>
#include <QVariant>
#include <QVariantList>

#include "model/app_actions.hpp"
#include "records/overview.hpp"
#include "support/stand_in_records.hpp"

namespace olto_app::testing {

// The real presentations and action list for the screens' stand-in models,
// from overview maps as stand_in_records.hpp reads them.
class StandInPresenter : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE QVariantList menu(const QJSValue& overview, bool busy, bool checkingUpdate, bool inWindow) const {
    const ActionState state = actionState(overviewRecord(overview), busy, checkingUpdate, false);
    return menuItems(appActions(state), state, inWindow ? ActionMenu::Window : ActionMenu::Panel);
  }

 private:
  static std::optional<records::Overview> overviewRecord(const QJSValue& overview) {
    return overview.isObject() ? standInOverview(overview.toVariant()) : std::nullopt;
  }
};

}  // namespace olto_app::testing
