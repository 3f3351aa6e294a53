#include <QApplication>
#include <QQmlApplicationEngine>
#include <QUrl>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>

#include "model/drive_model.hpp"

Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("OltoDrive"));
  QApplication::setApplicationName(QStringLiteral("OltoDrive"));
  QApplication::setApplicationDisplayName(QStringLiteral("Olto Drive"));

  olto_app::DriveModel model;
  qmlRegisterSingletonInstance("OltoDrive.Model", 1, 0, "DriveModel", &model);

  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  engine.load(QUrl(QStringLiteral("qrc:/qt/qml/OltoDrive/Main.qml")));
  if (engine.rootObjects().isEmpty()) {
    return 1;
  }
  return QApplication::exec();
}
