#include <QObject>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

#include "model/app_models.hpp"
#include "support/stand_in_conflicts.hpp"
#include "support/stand_in_presenter.hpp"

Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

// The screens under test get a stand-in model passed in; the import of the
// real one only has to resolve.
class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    for (const char* name : {"DriveModel", "ReleaseCheck", "AccountModel", "RecoveryModel", "BackupActions",
                             "ConflictReviewModel", "AppActions"}) {
      qmlRegisterSingletonInstance("OltoDrive.Model", 1, 0, name, &placeholder_);
    }
    qmlRegisterSingletonInstance("OltoDrive.Model", 1, 0, "BoxesModel", &placeholder_);
    qmlRegisterSingletonInstance("OltoDrive.Model", 1, 0, "HistoryModel", &placeholder_);
    qmlRegisterSingletonInstance("OltoDrive.Model", 1, 0, "FilePanels", &placeholder_);
    olto_app::registerModelTypes();
    qmlRegisterSingletonInstance("OltoDriveTest", 1, 0, "Presenter", &presenter_);
    qmlRegisterType<olto_app::testing::StandInConflicts>("OltoDriveTest", 1, 0, "StandInConflicts");
  }

 private:
  QObject placeholder_;
  olto_app::testing::StandInPresenter presenter_;
};

QUICK_TEST_MAIN_WITH_SETUP(app_qml, Setup)

#include "main.moc"
