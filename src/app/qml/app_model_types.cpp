/*
 * Fills the per-type pointers from which the QML singletons are later served.
 */
#include "qml/app_model_types.hpp"

namespace olto_app {

// Only addresses are kept, so models must outlive the engines that use them. A new singleton needs
// a line here as well as its wrapper in the header; without the line its create hands out null.
void provideToQml(AppModels& models) {
  qmlSingletonInstance<CommandSession>() = &models.session;
  qmlSingletonInstance<SheetRouter>() = &models.sheets;
  qmlSingletonInstance<DriveModel>() = &models.drive;
  qmlSingletonInstance<HandoffsModel>() = &models.handoffs;
  qmlSingletonInstance<AgentsModel>() = &models.agents;
  qmlSingletonInstance<RecallModel>() = &models.recall;
  qmlSingletonInstance<ReleaseCheck>() = &models.releaseCheck;
  qmlSingletonInstance<AccountModel>() = &models.account;
  qmlSingletonInstance<RecoveryModel>() = &models.recovery;
  qmlSingletonInstance<BoxesModel>() = &models.boxes;
  qmlSingletonInstance<HistoryModel>() = &models.history;
  qmlSingletonInstance<FilePanels>() = &models.filePanels;
  qmlSingletonInstance<BackupActions>() = &models.backups;
  qmlSingletonInstance<ConflictReviewModel>() = &models.conflictReview;
  qmlSingletonInstance<LaunchAtLogin>() = &models.launchAtLogin;
  qmlSingletonInstance<AppActions>() = &models.actions;
}

}  // namespace olto_app
