#pragma once

#include <QObject>
#include <QStringList>

#include "model/drive/drive_model.hpp"

namespace olto_app::testing {

// Appends every notice the model shows to `notices`, for as long as `context` lives.
inline void recordNotices(DriveModel& model, QObject* context, QStringList& notices) {
  QObject::connect(&model, &DriveModel::noticeChanged, context, [&model, &notices] {
    if (!model.notice().isEmpty()) {
      notices.append(model.notice());
    }
  });
}

}  // namespace olto_app::testing
