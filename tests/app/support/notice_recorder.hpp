#pragma once

#include <QObject>
#include <QStringList>

#include "model/session/command_session.hpp"

namespace olto_app::testing {

// Appends every notice the session shows to `notices`, for as long as `context` lives.
inline void recordNotices(CommandSession& session, QObject* context, QStringList& notices) {
  QObject::connect(&session, &CommandSession::noticeChanged, context, [&session, &notices] {
    if (!session.notice().isEmpty()) {
      notices.append(session.notice());
    }
  });
}

}  // namespace olto_app::testing
