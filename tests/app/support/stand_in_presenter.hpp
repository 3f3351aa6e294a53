#pragma once

#include <optional>

#include <QDebug>
#include <QJSValue>
#include <QObject>
#include <QVariant>
#include <QVariantList>

#include "model/app_actions.hpp"
#include "model/settings/recovery_key_presentation.hpp"
#include "records/overview.hpp"
#include "records/secret_replies.hpp"
#include "support/stand_in_records.hpp"

namespace olto_app::testing {

// The real presentations and action list for the screens' stand-in models,
// from overview maps as stand_in_records.hpp reads them.
class StandInPresenter : public QObject {
  Q_OBJECT

 public:
  // The recovery card's key from the overview's and a status map.
  Q_INVOKABLE QVariant presentRecoveryKey(const QJSValue& overview, const QJSValue& status) const {
    const std::optional<records::Overview> record = overviewRecord(overview);
    std::optional<records::RecoveryShowResponse> response;
    if (status.isObject()) {
      if (auto read = records::readRecoveryShowResponse(standInJson(status.toVariant()))) {
        response = std::move(*read);
      } else {
        qWarning() << "a stand-in recovery status the app cannot read:" << read.error().c_str();
      }
    }
    return QVariant::fromValue(
        olto_app::presentRecoveryKey(record ? record->recovery : std::nullopt, response));
  }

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
