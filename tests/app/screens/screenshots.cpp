// Draws the drive screen in every state into PNG files, for people to look
// at: `app_screenshots <output directory>`, under a real display (xvfb-run).
// Brand follows OLTODRIVE_COLOR_SCHEME, so the light and dark sets are two runs.
#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>

Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 2) {
    qCritical("usage: app_screenshots <output directory>");
    return 2;
  }
  const QString output = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(output);

  QObject placeholder;
  qmlRegisterSingletonInstance("OltoDrive.Model", 1, 0, "DriveModel", &placeholder);
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.setInitialProperties({{QStringLiteral("outputDirectory"), output}});
  engine.load(QUrl::fromLocalFile(QStringLiteral(OLTO_SCREENS_DIR "/Shooter.qml")));
  if (engine.rootObjects().isEmpty()) return 1;
  return QApplication::exec();
}
