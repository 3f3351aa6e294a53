/*
 * Picks the card's single line by priority: a running check hides an offer, and an offer hides the
 * last message.
 */
#include "model/settings/update_status.hpp"

#include "model/support/qt_text.hpp"

namespace olto_app {

UpdateStatus presentUpdateStatus(const std::optional<records::Release>& offered, bool checking,
                                 const QString& message, const QString& host) {
  UpdateStatus shown;
  // Set before the line is chosen, so an offer found earlier stays on offer while a new check
  // runs, though live is then false.
  shown.offered = offered.has_value();
  if (checking) {
    shown.line = QStringLiteral("Checking ") + host + QStringLiteral("…");
  } else if (offered) {
    shown.line = QStringLiteral("Version ") + qText(offered->latest) + QStringLiteral(" is available on ") + host +
                 u'.';
    shown.live = true;
  } else if (!message.isEmpty()) {
    shown.line = message;
  } else {
    shown.line = QStringLiteral("Checks ") + host + QStringLiteral(" automatically once a day.");
  }
  return shown;
}

}  // namespace olto_app
