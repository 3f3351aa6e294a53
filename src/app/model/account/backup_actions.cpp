/*
 * Links two menu actions to the desktop's save panel and hands the chosen file to the recovery
 * model, which runs the command. The session must be idle when the panel opens; the file arrives
 * later through a callback. The session, the services and the model are held by reference and must
 * outlive this object.
 */
#include "model/account/backup_actions.hpp"

#include <QPointer>
#include <QUrl>

#include "model/account/recovery_model.hpp"
#include "model/session/command_session.hpp"

namespace olto_app {

namespace {

// Opens the save panel unless an action runs; `chosen` gets the file.
void askForFile(const CommandSession& session, const DesktopServices& services, QObject* context, SaveRequest request,
                std::function<void(const QUrl&)> chosen) {
  if (!session.idle() || !services.chooseSaveFile) {
    return;
  }
  // The callbacks passed as `chosen` use the same object as `context`, so the guard keeps them
  // from running once it is destroyed. No path or an empty one means no file was chosen, and
  // nothing runs.
  services.chooseSaveFile(
      request, [context = QPointer<QObject>(context), chosen = std::move(chosen)](std::optional<QString> path) {
        if (context && path && !path->isEmpty()) {
          chosen(QUrl::fromLocalFile(*path));
        }
      });
}

}  // namespace

BackupActions::BackupActions(const CommandSession& session, const DesktopServices& services, RecoveryModel& recovery,
                             QObject* parent)
    : QObject(parent), session_(session), services_(services), recovery_(recovery) {}

void BackupActions::saveBackup() {
  // On 15 December 2026 in UTC the panel suggests "OltoDrive-2026-12-15.qlb".
  SaveRequest request{recovery_.suggestedFileName(QStringLiteral("OltoDrive"), QStringLiteral("qlb")),
                      {QStringLiteral("Olto Drive backup (*.qlb)"), QStringLiteral("All files (*)")},
                      QStringLiteral("Save Backup")};
  askForFile(session_, services_, this, std::move(request), [this](const QUrl& file) { recovery_.saveBackup(file); });
}

void BackupActions::exportDoctorBundle() {
  SaveRequest request{recovery_.suggestedFileName(QStringLiteral("OltoDrive-Doctor"), QStringLiteral("json")),
                      {QStringLiteral("JSON (*.json)")}, QStringLiteral("Export Diagnostics")};
  askForFile(session_, services_, this, std::move(request),
             [this](const QUrl& file) { recovery_.exportDoctorBundle(file); });
}

}  // namespace olto_app
