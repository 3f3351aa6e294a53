#include "model/app_models.hpp"

namespace olto_app {

namespace {

ReleaseCheckOptions releaseOptions(const AppModelServices& services) {
  ReleaseCheckOptions options;
  options.openUrl = services.openUrl;
  options.releaseHost = services.releaseHost;
  return options;
}

}  // namespace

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
