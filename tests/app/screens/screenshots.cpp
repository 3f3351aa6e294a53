// Draws the drive screen into PNG files, for people to look at.
//   app_screenshots <output directory>         every state, from a stand-in model
//   app_screenshots --real <output directory>  the real DriveModel running the
//     olto-drive built in this tree in a private HOME: the first-run card, then
//     "Create Encrypted Drive" clicked, then the drive it made; exits non-zero
//     when that does not happen.
// Brand follows OLTODRIVE_COLOR_SCHEME, so the light and dark sets are two runs.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>
#include <memory>

#include "model/drive_model.hpp"

Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

namespace {

// Unmounts the drive and stops the workspace's daemon, so nothing of the run stays behind.
void tidyUp(const QString& home) {
  const QString program = olto_app::bridge::locateProgram();
  const QString workspace = home + QStringLiteral("/.quenlatch/workspace");
  for (const QStringList& arguments :
       {QStringList{QStringLiteral("--workspace"), workspace, QStringLiteral("unmount"),
                    QStringLiteral("--destination"), home + QStringLiteral("/OltoDrive")},
        QStringList{QStringLiteral("--workspace"), workspace, QStringLiteral("shutdown")}}) {
    QProcess process;
    process.start(program, arguments);
    process.closeWriteChannel();
    process.waitForFinished(60000);
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  // The private HOME must be in place before anything reads it.
  const bool real = argc == 3 && QByteArray(argv[1]) == "--real";
  std::unique_ptr<QTemporaryDir> home;
  if (real) {
    home = std::make_unique<QTemporaryDir>();
    qputenv("HOME", home->path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/.config")).toUtf8());
    qputenv("OLTO_DRIVE_AUTH_FILE", "1");
    qunsetenv("QUENLATCH_WORKSPACE");
    qunsetenv("QUENLATCH_MOUNT_PATH");
  }
  QApplication application(argc, argv);
  if (argc != (real ? 3 : 2)) {
    qCritical("usage: app_screenshots [--real] <output directory>");
    return 2;
  }
  const QString output = QDir(QString::fromLocal8Bit(argv[argc - 1])).absolutePath();
  QDir().mkpath(output);

  QObject placeholder;
  std::unique_ptr<olto_app::DriveModel> model;
  if (real) {
    olto_app::DriveModelOptions options;
    options.home = home->path();
    model = std::make_unique<olto_app::DriveModel>(std::move(options));
    qmlRegisterSingletonInstance("OltoDrive.Model", 1, 0, "DriveModel", model.get());
  } else {
    qmlRegisterSingletonInstance("OltoDrive.Model", 1, 0, "DriveModel", &placeholder);
  }
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.setInitialProperties({{QStringLiteral("outputDirectory"), output}});
  engine.load(QUrl::fromLocalFile(QStringLiteral(OLTO_SCREENS_DIR) +
                                  (real ? QStringLiteral("/RealShooter.qml") : QStringLiteral("/Shooter.qml"))));
  if (engine.rootObjects().isEmpty()) return 1;
  if (model) model->start();
  const int status = QApplication::exec();
  if (home) tidyUp(home->path());
  return status;
}
