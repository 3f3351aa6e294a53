#include "model/account/backup_actions.hpp"

#include <QPointer>
#include <QUrl>

#include "model/drive/drive_model.hpp"
#include "model/account/recovery_model.hpp"

namespace olto_app {

namespace {

// Opens the save panel unless an action runs; `chosen` gets the file.
void askForFile(DriveModel& drive, QObject* context, SaveRequest request, std::function<void(const QUrl&)> chosen) {
  if (!drive.busy().isEmpty() || !drive.services().chooseSaveFile) {
    return;
  }
  drive.services().chooseSaveFile(
      request, [context = QPointer<QObject>(context), chosen = std::move(chosen)](std::optional<QString> path) {
        if (context && path && !path->isEmpty()) {
          chosen(QUrl::fromLocalFile(*path));
        }
      });
}

}  // namespace

BackupActions::BackupActions(DriveModel& drive, RecoveryModel& recovery, QObject* parent)
    : QObject(parent), drive_(drive), recovery_(recovery) {}

void BackupActions::saveBackup() {
  SaveRequest request{recovery_.suggestedFileName(QStringLiteral("OltoDrive"), QStringLiteral("qlb")),
                      {QStringLiteral("Olto Drive backup (*.qlb)"), QStringLiteral("All files (*)")},
                      QStringLiteral("Save Backup")};
  askForFile(drive_, this, std::move(request), [this](const QUrl& file) { recovery_.saveBackup(file); });
}

void BackupActions::exportDoctorBundle() {
  SaveRequest request{recovery_.suggestedFileName(QStringLiteral("OltoDrive-Doctor"), QStringLiteral("json")),
                      {QStringLiteral("JSON (*.json)")}, QStringLiteral("Export Diagnostics")};
  askForFile(drive_, this, std::move(request), [this](const QUrl& file) { recovery_.exportDoctorBundle(file); });
}

}  // namespace olto_app
