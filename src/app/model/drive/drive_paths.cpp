/*
 * Settles which workspace and mount folder the app starts on, and finds the workspace a given
 * folder lies inside. The two paths are chosen independently, so the workspace may come from the
 * environment while the mount folder is a saved or default one.
 */
#include "model/drive/drive_paths.hpp"

#include <QDir>
#include <QFileInfo>

namespace olto_app {

DrivePaths defaultDrivePaths(const QString& home) {
  return {home + QStringLiteral("/.quenlatch/workspace"), home + QStringLiteral("/OltoDrive")};
}

namespace {

QString chosenPath(const QProcessEnvironment& environment, const QString& variable,
                   const QSettings& settings, const QString& key, const QString& fallback) {
  const QString fromEnvironment = environment.value(variable);
  if (!fromEnvironment.isEmpty()) {
    return fromEnvironment;
  }
  const QVariant saved = settings.value(key);
  // A value saved as something other than text, such as a list, is passed over like an empty one,
  // and the fallback is used.
  if (saved.typeId() == QMetaType::QString && !saved.toString().isEmpty()) {
    return saved.toString();
  }
  return fallback;
}

}  // namespace

DrivePaths initialDrivePaths(const QProcessEnvironment& environment, const QSettings& settings,
                             const QString& home) {
  const DrivePaths defaults = defaultDrivePaths(home);
  return {chosenPath(environment, QStringLiteral("QUENLATCH_WORKSPACE"), settings,
                     QStringLiteral("workspacePath"), defaults.workspacePath),
          chosenPath(environment, QStringLiteral("QUENLATCH_MOUNT_PATH"), settings,
                     QStringLiteral("mountPath"), defaults.mountPath)};
}

QString enclosingWorkspace(const QString& folder) {
  // The file the program opens a workspace folder by.
  static const QString database = QStringLiteral("workspace.sqlite");
  QString below = QDir::cleanPath(folder);
  // The walk begins at the parent, so a database in the folder itself does not count: "/a/b" looks
  // in "/a", then "/". The root is its own parent, which ends the loop.
  for (QString above = QFileInfo(below).path(); above != below; below = above, above = QFileInfo(below).path()) {
    if (QFileInfo(QDir(above).filePath(database)).isFile()) {
      return above;
    }
  }
  return {};
}

}  // namespace olto_app
