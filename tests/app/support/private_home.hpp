#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include "support/drive_under_test.hpp"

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

// The setup of a drive that runs the olto-drive built in the tree, its
// settings in `root` and `home` as its home; the process's environment.
inline DriveSetup realDriveOptions(const QTemporaryDir& root, const QString& home) {
  DriveSetup setup;
  setup.session.locateProgram = [] { return QStringLiteral(OLTO_DRIVE_BINARY); };
  setup.drive.settingsFile = root.filePath(QStringLiteral("settings.ini"));
  setup.drive.home = home;
  return setup;
}

// Stops the daemon of every workspace under `home` (each box's, deleted
// boxes' too) with `shutdown` in the test's environment, as a test's cleanup
// does also when the test failed.
inline void stopDaemonsIn(const QString& home) {
  QDirIterator locks(home, {QStringLiteral("daemon.lock")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (locks.hasNext()) {
    QProcess::execute(QStringLiteral(OLTO_DRIVE_BINARY),
                      {QStringLiteral("--workspace"), locks.nextFileInfo().path(), QStringLiteral("shutdown")});
  }
}

}  // namespace olto_app::testing
