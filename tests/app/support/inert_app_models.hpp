#pragma once

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "model/app_models.hpp"
#include "model/session/command_session.hpp"
#include "model/session/sheet_router.hpp"
#include "qml/app_model_types.hpp"

namespace olto_app::testing {

// The app's models around a drive that never starts, given to QML: the
// screens' own defaults resolve to the real types while the screens under
// test get stand-ins passed in.
class InertAppModels {
 public:
  InertAppModels()
      : session_(sessionOptions()), drive_(session_, sheets_, options(home_)), models_(session_, sheets_, drive_, {}) {
    provideToQml(models_);
  }

  AppModels& models() { return models_; }

 private:
  static CommandSessionOptions sessionOptions() {
    CommandSessionOptions options;
    options.locateProgram = [] { return QString(); };
    return options;
  }

  static DriveModelOptions options(const QTemporaryDir& home) {
    DriveModelOptions options;
    options.settingsFile = home.filePath(QStringLiteral("settings.ini"));
    options.environment = QProcessEnvironment();
    options.home = home.path();
    return options;
  }

  QTemporaryDir home_;
  CommandSession session_;
  SheetRouter sheets_;
  DriveModel drive_;
  AppModels models_;
};

}  // namespace olto_app::testing
