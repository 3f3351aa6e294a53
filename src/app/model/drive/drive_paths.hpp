#pragma once

#include <QProcessEnvironment>
#include <QSettings>
#include <QString>

namespace olto_app {

struct DrivePaths {
  QString workspacePath;
  QString mountPath;
};

// The defaults below the home directory.
DrivePaths defaultDrivePaths(const QString& home);

// The paths the app starts on: QUENLATCH_WORKSPACE / QUENLATCH_MOUNT_PATH
// when set to a non-empty text (the program's own parser treats an empty one
// as unset), else the saved ones, else the defaults.
DrivePaths initialDrivePaths(const QProcessEnvironment& environment, const QSettings& settings,
                             const QString& home);

// The workspace `folder` lies inside (the nearest folder above it that holds
// a workspace's database), or empty when it lies inside none.
QString enclosingWorkspace(const QString& folder);

}  // namespace olto_app
