#include "model/app_models.hpp"

#include <QtQml/qqml.h>

#include "model/boxes/boxes_hub_store.hpp"
#include "model/boxes/new_box_draft.hpp"
#include "model/conflicts/conflict_session.hpp"

namespace olto_app {

namespace {

ReleaseCheckOptions releaseOptions(const AppModelServices& services) {
  ReleaseCheckOptions options;
  options.openUrl = services.openUrl;
  options.releaseHost = services.releaseHost;
  return options;
}

}  // namespace

void registerModelTypes() {
  const char* const uri = "OltoDrive.Model";
  qmlRegisterType<BoxesHubStore>(uri, 1, 0, "BoxesHubStore");
  qmlRegisterType<ConflictSession>(uri, 1, 0, "ConflictSession");
  qmlRegisterType<NewBoxDraft>(uri, 1, 0, "NewBoxDraft");
}

AppModels::AppModels(CommandSession& session, SheetRouter& sheets, DriveModel& driveModel, AppModelServices services)
    : drive(driveModel),
      handoffs(session, driveModel),
      agents(session, driveModel),
      recall(session, driveModel),
      releaseCheck(session, driveModel, releaseOptions(services)),
      account(session, sheets, driveModel, services.openUrl),
      recovery(session, driveModel, std::move(services.secrets)),
      boxes(session, driveModel),
      history(session, sheets, driveModel, {}),
      filePanels(driveModel.services()),
      backups(session, driveModel.services(), recovery),
      conflictReview(session, sheets, driveModel),
      actions(session, sheets, driveModel, releaseCheck, account, backups) {}

void AppModels::registerForQml() {
  const char* const uri = "OltoDrive.Model";
  qmlRegisterSingletonInstance(uri, 1, 0, "DriveModel", &drive);
  qmlRegisterSingletonInstance(uri, 1, 0, "HandoffsModel", &handoffs);
  qmlRegisterSingletonInstance(uri, 1, 0, "AgentsModel", &agents);
  qmlRegisterSingletonInstance(uri, 1, 0, "RecallModel", &recall);
  qmlRegisterSingletonInstance(uri, 1, 0, "ReleaseCheck", &releaseCheck);
  qmlRegisterSingletonInstance(uri, 1, 0, "AccountModel", &account);
  qmlRegisterSingletonInstance(uri, 1, 0, "RecoveryModel", &recovery);
  qmlRegisterSingletonInstance(uri, 1, 0, "BoxesModel", &boxes);
  qmlRegisterSingletonInstance(uri, 1, 0, "HistoryModel", &history);
  qmlRegisterSingletonInstance(uri, 1, 0, "FilePanels", &filePanels);
  qmlRegisterSingletonInstance(uri, 1, 0, "BackupActions", &backups);
  qmlRegisterSingletonInstance(uri, 1, 0, "ConflictReviewModel", &conflictReview);
  qmlRegisterSingletonInstance(uri, 1, 0, "AppActions", &actions);
  registerModelTypes();
}

void AppModels::start() {
  drive.start();
  drive.afterOverviewShown([this] {
    conflictReview.sweepLeftovers();
    agents.loadAgents();
    releaseCheck.start();
    boxes.loadBoxes();
  });
}

}  // namespace olto_app
