#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace olto_app::testing {

// Points HOME (and with it the box registry) and the configuration folder
// into `root`, for tests that run the real olto-drive; the home's path, or
// empty when it could not be made.
inline QString enterPrivateHome(const QTemporaryDir& root) {
  const QString home = root.filePath(QStringLiteral("home"));
  if (!QDir().mkpath(home)) {
    return {};
  }
  qputenv("HOME", home.toUtf8());
  qputenv("OLTO_DRIVE_AUTH_FILE", "1");
  qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8());
  qunsetenv("QUENLATCH_WORKSPACE");
  qunsetenv("QUENLATCH_MOUNT_PATH");
  return home;
}

}  // namespace olto_app::testing
