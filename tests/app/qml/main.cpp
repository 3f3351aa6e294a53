#include <memory>

#include <QObject>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>

#include "support/inert_app_models.hpp"
#include "support/stand_in_models.hpp"
#include "support/stand_in_types.hpp"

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
    olto_app::testing::registerStandInTypes();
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
