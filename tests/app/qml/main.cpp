#include <memory>

#include <QObject>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

#include "support/inert_app_models.hpp"
#include "support/stand_in_account.hpp"
#include "support/stand_in_boxes.hpp"
#include "support/stand_in_conflicts.hpp"
#include "support/stand_in_drive.hpp"
#include "support/stand_in_handoffs.hpp"
#include "support/stand_in_history.hpp"
#include "support/stand_in_launch_at_login.hpp"
#include "support/stand_in_models.hpp"
#include "support/stand_in_panels.hpp"
#include "support/stand_in_release.hpp"
#include "support/stand_in_recall.hpp"

Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

// The screens under test get stand-in models passed in; their defaults are
// the real models, which never start here. The command session and sheet
// router they read are the real ones, set through SessionKnobs; each test
// file starts from a clean slate.
class Setup : public QObject {
  Q_OBJECT

 public slots:
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (!models_) {
      models_ = std::make_unique<olto_app::testing::InertAppModels>();
      standIns_ = std::make_unique<olto_app::testing::StandInModels>(models_->models());
    }
    models_->knobs().reset();
    qmlRegisterSingletonInstance("OltoDriveTest", 1, 0, "SessionKnobs", &models_->knobs());
    qmlRegisterSingletonInstance("OltoDriveTest", 1, 0, "StandIns", standIns_.get());
    qmlRegisterType<olto_app::testing::StandInConflicts>("OltoDriveTest", 1, 0, "StandInConflicts");
    qmlRegisterType<olto_app::testing::StandInDrive>("OltoDriveTest", 1, 0, "StandInDrive");
    qmlRegisterType<olto_app::testing::StandInBoxes>("OltoDriveTest", 1, 0, "StandInBoxes");
    qmlRegisterType<olto_app::testing::StandInAccount>("OltoDriveTest", 1, 0, "StandInAccount");
    qmlRegisterType<olto_app::testing::StandInHandoffs>("OltoDriveTest", 1, 0, "StandInHandoffs");
    qmlRegisterType<olto_app::testing::StandInHistory>("OltoDriveTest", 1, 0, "StandInHistory");
    qmlRegisterType<olto_app::testing::StandInRelease>("OltoDriveTest", 1, 0, "StandInRelease");
    qmlRegisterType<olto_app::testing::StandInLaunchAtLogin>("OltoDriveTest", 1, 0, "StandInLaunchAtLogin");
    qmlRegisterType<olto_app::testing::StandInPanels>("OltoDriveTest", 1, 0, "StandInPanels");
    qmlRegisterType<olto_app::testing::StandInRecall>("OltoDriveTest", 1, 0, "StandInRecall");
  }
  // The models end with the application, as in the app: after it, the
  // command session's reading thread could no longer delete its runner.
  void cleanupTestCase() {
    standIns_.reset();
    models_.reset();
  }

 private:
  std::unique_ptr<olto_app::testing::InertAppModels> models_;
  std::unique_ptr<olto_app::testing::StandInModels> standIns_;
};

QUICK_TEST_MAIN_WITH_SETUP(app_qml, Setup)

#include "main.moc"
