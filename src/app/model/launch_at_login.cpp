/*
 * Passes the login switch through to two optional desktop callbacks and keeps no copy of the
 * state, so enabled() asks the desktop on each call and is false without a reader.
 */
#include "model/launch_at_login.hpp"

#include <QScopeGuard>

#include "model/session/command_session.hpp"

namespace olto_app {

LaunchAtLogin::LaunchAtLogin(CommandSession& session, const DesktopServices& services, QObject* parent)
    : QObject(parent), session_(session), services_(services) {}

bool LaunchAtLogin::enabled() const { return services_.launchAtLoginEnabled && services_.launchAtLoginEnabled(); }

void LaunchAtLogin::toggle() {
  // Fires on every way out, after the notice if there is one.
  const auto settled = qScopeGuard([this] { emit enabledChanged(); });
  if (!services_.setLaunchAtLogin) {
    return;
  }
  const bool enable = !enabled();
  if (const auto error = services_.setLaunchAtLogin(enable)) {
    session_.show(CommandSession::friendly(*error), true);
    return;
  }
  session_.show(enable ? QStringLiteral("Launch at Login turned on") : QStringLiteral("Launch at Login turned off"),
                false);
}

}  // namespace olto_app
