/*
 * Checks which source supplies the workspace and mount paths: environment variables first, then
 * the saved settings file, then defaults below the home directory. Each test builds its own
 * environment and settings, calls initialDrivePaths and compares both paths, so the real user's
 * settings play no part. The saved values come from a helper that writes an INI file into a
 * temporary directory shared by the fixture.
 */
#include "model/drive/drive_paths.hpp"

#include <QTemporaryDir>
#include <QtTest>

namespace olto_app {

class DrivePathsTest : public QObject {
  Q_OBJECT

 private slots:
  void environmentWinsOverSavedPaths() {
    QSettings settings(savedSettingsFile(), QSettings::IniFormat);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), QStringLiteral("/env/ws"));
    environment.insert(QStringLiteral("QUENLATCH_MOUNT_PATH"), QStringLiteral("/env/mnt"));
    const DrivePaths paths = initialDrivePaths(environment, settings, QStringLiteral("/home/ann"));
    QCOMPARE(paths.workspacePath, QStringLiteral("/env/ws"));
    QCOMPARE(paths.mountPath, QStringLiteral("/env/mnt"));
  }

  void emptyEnvironmentValuesCountAsUnset() {
    QSettings settings(savedSettingsFile(), QSettings::IniFormat);
    QProcessEnvironment environment;
    // The variables are present but empty, so the lookup has to test the value and not mere
    // presence; otherwise both paths would come out empty.
    environment.insert(QStringLiteral("QUENLATCH_WORKSPACE"), QString());
    environment.insert(QStringLiteral("QUENLATCH_MOUNT_PATH"), QString());
    const DrivePaths paths = initialDrivePaths(environment, settings, QStringLiteral("/home/ann"));
    QCOMPARE(paths.workspacePath, QStringLiteral("/saved/ws"));
    QCOMPARE(paths.mountPath, QStringLiteral("/saved/mnt"));
  }

  void defaultsLieBelowHome() {
    // Nothing writes empty.ini, so neither source has a value and only the home argument shapes
    // the result.
    QSettings settings(directory_.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    const DrivePaths paths =
        initialDrivePaths(QProcessEnvironment(), settings, QStringLiteral("/home/ann"));
    QCOMPARE(paths.workspacePath, QStringLiteral("/home/ann/.quenlatch/workspace"));
    QCOMPARE(paths.mountPath, QStringLiteral("/home/ann/OltoDrive"));
  }

 private:
  QString savedSettingsFile() const {
    const QString file = directory_.filePath(QStringLiteral("saved.ini"));
    // This local QSettings is destroyed on return, which writes the values out before the caller
    // opens the same path.
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue(QStringLiteral("workspacePath"), QStringLiteral("/saved/ws"));
    settings.setValue(QStringLiteral("mountPath"), QStringLiteral("/saved/mnt"));
    return file;
  }

  QTemporaryDir directory_;
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::DrivePathsTest)
#include "drive_paths_test.moc"
