#pragma once

#include <QDebug>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>

#include "model/account/recovery_model.hpp"
#include "model/app_actions.hpp"
#include "model/app_models.hpp"
#include "model/drive/drive_model.hpp"
#include "model/release_check.hpp"
#include "support/stand_in_actions.hpp"
#include "support/stand_in_recovery.hpp"

namespace olto_app::testing {

// Makes the stand-ins of the models that are built around a drive, around
// the test's own: QML cannot hand a drive to a constructor. Each lives as
// long as its drive and starts with the knobs `given` names.
class StandInModels : public QObject {
  Q_OBJECT

 public:
  // The actions take the account, the backups and launch at login from the
  // app's inert models.
  explicit StandInModels(AppModels& models) : models_(models) {}

  Q_INVOKABLE olto_app::RecoveryModel* recovery(olto_app::DriveModel* drive, const QVariantMap& given) const {
    return made(new StandInRecovery(*drive, drive), given);
  }
  Q_INVOKABLE olto_app::AppActions* actions(olto_app::DriveModel* drive, olto_app::ReleaseCheck* release) const {
    auto* actions = new StandInActions(models_.session, models_.sheets, *drive, *release, models_.account,
                                       models_.backups, models_.launchAtLogin, drive);
    // It reads both the drive and the release check: it goes with either.
    connect(release, &QObject::destroyed, actions, [actions] { delete actions; });
    return made(actions, {});
  }

 private:
  template <typename Model>
  static Model* made(Model* model, const QVariantMap& given) {
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    for (const auto& [name, value] : given.asKeyValueRange()) {
      if (!model->setProperty(name.toUtf8().constData(), value)) {
        qWarning() << "a stand-in without the knob" << name;
      }
    }
    return model;
  }

  AppModels& models_;
};

}  // namespace olto_app::testing
