#pragma once

#include <QString>

namespace olto_app {

// DriveModel.activeSheet while a conflict's review sheet is shown.
inline QString conflictSheetPrefix() { return QStringLiteral("conflict-"); }
inline QString conflictSheetId(const QString& conflictId) { return conflictSheetPrefix() + conflictId; }

}  // namespace olto_app
