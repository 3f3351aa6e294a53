#pragma once

#include <QDebug>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>

#include "model/account/recovery_model.hpp"
#include "model/drive/drive_model.hpp"
#include "support/stand_in_recovery.hpp"

namespace olto_app::testing {

// Makes the stand-ins of the models that are built around a drive, around
// the test's own: QML cannot hand a drive to a constructor. Each lives as
// long as its drive and starts with the knobs `given` names.
class StandInModels : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE olto_app::RecoveryModel* recovery(olto_app::DriveModel* drive, const QVariantMap& given) const {
    return made(new StandInRecovery(*drive, drive), given);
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
};

}  // namespace olto_app::testing
