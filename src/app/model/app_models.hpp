#pragma once

#include <functional>

#include <QString>
#include <QUrl>

#include "model/account/account_model.hpp"
#include "model/account/backup_actions.hpp"
#include "model/account/recovery_model.hpp"
#include "model/agents/agents_model.hpp"
#include "model/agents/recall_model.hpp"
#include "model/app_actions.hpp"
#include "model/boxes/boxes_model.hpp"
#include "model/conflicts/conflict_review_model.hpp"
#include "model/drive/drive_model.hpp"
#include "model/drive/file_panels.hpp"
#include "model/drive/handoffs_model.hpp"
#include "model/history/history_model.hpp"
#include "model/launch_at_login.hpp"
#include "model/release_check.hpp"

namespace olto_app {

struct AppModelServices {
  UrlOpener openUrl;
  // The release feed's host, for the texts that name it.
  QString releaseHost;
  SecretServices secrets;
};

// Every model the screens read, made around the command session, the sheet
// router and the drive state: the app and its benchmarks build the same
// set, so the window they load finds every type.
class AppModels {
 public:
  AppModels(CommandSession& session, SheetRouter& sheets, DriveModel& drive, AppModelServices services);

  // The launch work: the drive's refresh cycle, then, once the window showed
  // the first overview, the agents, the release check and the boxes.
  void start();

  // The app's sheets, each kind's screen given the models it requires.
  SheetScreens sheetScreens();

  CommandSession& session;
  SheetRouter& sheets;
  DriveModel& drive;
  HandoffsModel handoffs;
  AgentsModel agents;
  RecallModel recall;
  ReleaseCheck releaseCheck;
  AccountModel account;
  RecoveryModel recovery;
  BoxesModel boxes;
  HistoryModel history;
  FilePanels filePanels;
  BackupActions backups;
  ConflictReviewModel conflictReview;
  LaunchAtLogin launchAtLogin;
  AppActions actions;
};

}  // namespace olto_app
