/*
 * Fills in the workspace and mount paths at construction from the environment, the saved settings
 * and the home directory.
 */
#include "model/drive_model.hpp"

#include <QDir>
#include <QSettings>

#include "model/drive_paths.hpp"

namespace olto_app {

DriveModel::DriveModel(QObject* parent) : QObject(parent) {
  const DrivePaths paths =
      initialDrivePaths(QProcessEnvironment::systemEnvironment(), QSettings(), QDir::homePath());
  // Assigned without a change signal: nothing can be connected to the object while it is still
  // being constructed.
  workspacePath_ = paths.workspacePath;
  mountPath_ = paths.mountPath;
}

}  // namespace olto_app
