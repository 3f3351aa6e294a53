/*
 * Constructs the app's models around a session, a sheet router and a drive model that it holds by
 * reference, and connects them to one another. Construction ends by giving the router a table of
 * which models each sheet receives. start() is a separate step that starts the drive and puts the
 * rest of the launch work behind the first overview shown.
 */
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

// Members are initialised in the order the class declares them. `actions` has to stay after
// releaseCheck and launchAtLogin, whose state its constructor reads, and backups after the
// recovery model it is given.
AppModels::AppModels(CommandSession& commandSession, SheetRouter& sheetRouter, DriveModel& driveModel,
                     AppModelServices services)
    : session(commandSession),
      sheets(sheetRouter),
      drive(driveModel),
      handoffs(commandSession, driveModel),
      agents(commandSession, driveModel),
      recall(commandSession, driveModel),
      releaseCheck(commandSession, driveModel, releaseOptions(services)),
      account(commandSession, sheetRouter, driveModel, services.openUrl),
      recovery(commandSession, driveModel, std::move(services.secrets)),
      boxes(commandSession, driveModel),
      history(commandSession, sheetRouter, driveModel, {}),
      filePanels(driveModel.services()),
      backups(commandSession, driveModel.services(), recovery),
      conflictReview(commandSession, sheetRouter, driveModel),
      launchAtLogin(commandSession, driveModel.services()),
      actions(commandSession, sheetRouter, driveModel, releaseCheck, account, backups, launchAtLogin) {
  sheets.setScreens(sheetScreens());
}

SheetScreens AppModels::sheetScreens() {
  // The variant holds a plain QObject pointer and owns nothing, so the models must outlive the
  // screens that receive them.
  const auto model = [](QObject& object) { return QVariant::fromValue(&object); };
  SheetScreens screens = appSheetScreens();
  screens[QStringLiteral("agents")].properties = {{QStringLiteral("model"), model(drive)},
                                                  {QStringLiteral("agents"), model(agents)}};
  screens[QStringLiteral("recall")].properties = {{QStringLiteral("model"), model(drive)},
                                                  {QStringLiteral("recall"), model(recall)}};
  screens[QStringLiteral("signIn")].properties = {{QStringLiteral("account"), model(account)}};
  screens[QStringLiteral("activity")].properties = {{QStringLiteral("model"), model(drive)},
                                                    {QStringLiteral("history"), model(history)}};
  screens[QStringLiteral("conflict")].properties = {{QStringLiteral("conflicts"), model(conflictReview)}};
  return screens;
}

void AppModels::start() {
  drive.start();
  // The callback captures `this`, so this object has to be alive when the first overview is shown.
  drive.afterOverviewShown([this] {
    conflictReview.sweepLeftovers();
    agents.loadAgents();
    releaseCheck.start();
    boxes.loadBoxes();
  });
}

}  // namespace olto_app
