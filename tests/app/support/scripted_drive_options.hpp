#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include "model/drive/drive_model.hpp"
#include "support/scripted_program.hpp"

namespace olto_app::testing {

// The options of a DriveModel under test that runs the scripted `program`:
// its settings in `directory`, an empty environment and /home/ann as home.
inline DriveModelOptions scriptedDriveOptions(const ScriptedProgram& program, const QTemporaryDir& directory) {
  DriveModelOptions options;
  const QString path = program.path();
  options.locateProgram = [path] { return path; };
  options.settingsFile = directory.filePath(QStringLiteral("settings.ini"));
  options.environment = QProcessEnvironment();
  options.home = QStringLiteral("/home/ann");
  return options;
}

}  // namespace olto_app::testing
