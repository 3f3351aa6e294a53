#pragma once

#include <QString>

namespace olto_app::platform {

// The app's name on the session bus, in autostart and in notifications.
inline const QString kAppId = QStringLiteral("org.oltodrive.OltoDrive");
inline const QString kBusObjectPath = QStringLiteral("/org/oltodrive/OltoDrive");
inline const QString kAppName = QStringLiteral("Olto Drive");

}  // namespace olto_app::platform
