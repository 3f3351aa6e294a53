#pragma once

#include <QObject>

#include "model/support/desktop_services.hpp"

namespace olto_app {

class CommandSession;
class RecoveryModel;

// The menu's "Save Backup…" and "Export Diagnostics…": the desktop's save
// panel with the suggested dated name, then the recovery model's backup or
// diagnostics export to the chosen file. Nothing opens while an action runs.
class BackupActions : public QObject {
  Q_OBJECT

 public:
  BackupActions(const CommandSession& session, const DesktopServices& services, RecoveryModel& recovery,
                QObject* parent = nullptr);

  Q_INVOKABLE void saveBackup();
  Q_INVOKABLE void exportDoctorBundle();

 private:
  const CommandSession& session_;
  const DesktopServices& services_;
  RecoveryModel& recovery_;
};

}  // namespace olto_app
