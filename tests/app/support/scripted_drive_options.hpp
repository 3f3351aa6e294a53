#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include "support/drive_under_test.hpp"
#include "support/scripted_program.hpp"

namespace olto_app::testing {

// The setup of a drive under test that runs the scripted `program`: its
// settings in `directory`, an empty environment and /home/ann as home.
inline DriveSetup scriptedDriveOptions(const ScriptedProgram& program, const QTemporaryDir& directory) {
  DriveSetup setup;
  const QString path = program.path();
  setup.session.locateProgram = [path] { return path; };
  setup.drive.settingsFile = directory.filePath(QStringLiteral("settings.ini"));
  setup.drive.environment = QProcessEnvironment();
  setup.drive.home = QStringLiteral("/home/ann");
  return setup;
}

}  // namespace olto_app::testing
