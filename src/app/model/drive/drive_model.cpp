/*
 * Keeps the drive's state in step with its workspace by running the overview command and applying
 * the answer. The timer, a settled action, the daemon's end, a return online and a newer revision
 * all lead to refresh(), whose answer goes to applyOverview() or refreshFailed(). These update the
 * locked, stale and loaded flags; a good overview may also set off a remount of a lost drive, and
 * either outcome may restart a replaced daemon. updatePresentation() gathers the state for the
 * interface. Work given to afterOverviewShown() waits until overviewShown() has been called.
 */
#include "model/drive/drive_model.hpp"

#include <utility>

#include "model/conflicts/conflict_sheet.hpp"
#include "model/drive/drive_button.hpp"
#include "model/drive/drive_paths.hpp"
#include "model/drive/program_fingerprint.hpp"
#include "records/revision_history.hpp"
#include "text/relative_time.hpp"
#include "text/shell_words.hpp"

namespace olto_app {

namespace {

const QString kDaemonFingerprintKey = QStringLiteral("daemonHelperBuilt");

// A workspace whose keys wait for a passphrase that no running daemon holds.
bool isLockedFailure(const QString& error) { return error.contains(QStringLiteral("passphrase required")); }

// An empty file name selects the application's default store; a named file is read and written as
// INI.
std::unique_ptr<QSettings> openSettings(const QString& file) {
  if (file.isEmpty()) {
    return std::make_unique<QSettings>();
  }
  return std::make_unique<QSettings>(file, QSettings::IniFormat);
}

}  // namespace

DriveModel::DriveModel(CommandSession& session, DriveModelOptions options, QObject* parent)
    : QObject(parent),
      session_(session),
      options_(std::move(options)),
      settings_(openSettings(options_.settingsFile)),
      notifications_([this](const DesktopNotification& notification) {
        if (options_.services.notify) {
          options_.services.notify(notification);
        }
      }) {
  overviewShown_ = !options_.awaitFirstFrame;
  const DrivePaths paths = initialDrivePaths(options_.environment, *settings_, options_.home);
  workspacePath_ = paths.workspacePath;
  mountPath_ = paths.mountPath;
  // The display name is worked out from the overview, the active id and the workspace path, so a
  // change to one of them announces the name anew.
  for (const auto changed :
       {&DriveModel::overviewChanged, &DriveModel::activeBoxIdChanged, &DriveModel::workspacePathChanged}) {
    connect(this, changed, this, &DriveModel::activeBoxDisplayNameChanged);
  }
  for (const auto changed : {&DriveModel::activeBoxIdChanged, &DriveModel::workspacePathChanged}) {
    connect(this, changed, this,
            [this] { boxList_.setActiveBox(activeBoxId_.toStdString(), workspacePath_.toStdString()); });
  }
  // The connections above cover later changes only; the list needs the starting values as well.
  boxList_.setActiveBox(activeBoxId_.toStdString(), workspacePath_.toStdString());
  updatePresentation();
  connect(&session_, &CommandSession::busyChanged, this, [this] {
    updatePresentation();
    emit driveStateChanged();
  });
  // What a user action changed shows in the next overview.
  connect(&session_, &CommandSession::actionSettled, this, &DriveModel::refresh);
  // Revision numbers are the workspace's own.
  connect(this, &DriveModel::workspacePathChanged, this, [this] { refreshedForRevision_ = 0; });
  connect(&daemonEnd_, &DaemonEndWatch::ended, this, &DriveModel::refresh);
  timer_.setInterval(options_.refreshInterval);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // A tick that falls into a running action is dropped whole, idleTick() included.
    if (!session_.idle()) {
      return;
    }
    // Copied before refresh(), whose answer may replace overview_: the recovery judges the state
    // this tick began with.
    const std::optional<records::Overview> current = overview_;
    refresh();
    recoverMountedDrive(current);
    emit idleTick();
  });
}

void DriveModel::start() {
  const QString fingerprint = programFingerprint(session_.programPath());
  // An empty fingerprint asks for no restart. A different one only marks the restart as pending,
  // and restartDaemonIfReplaced() carries it out after a refresh. With nothing saved yet, the
  // stored value reads as empty and so differs too.
  daemonRestartPending_ = !fingerprint.isEmpty() && settings_->value(kDaemonFingerprintKey).toString() != fingerprint;
  programFingerprint_ = fingerprint;
  refresh();
  timer_.start();
}

void DriveModel::afterOverviewShown(std::function<void()> work) {
  if (overviewShown_) {
    work();
  } else {
    afterOverviewShown_.push_back(std::move(work));
  }
}

void DriveModel::overviewShown() {
  if (overviewShown_) {
    return;
  }
  overviewShown_ = true;
  emit awaitingFirstFrameChanged();
  // The queue is emptied before its work runs and overviewShown_ is already true, so work that
  // calls afterOverviewShown() again runs at once and does not grow the list being walked.
  for (auto& work : std::exchange(afterOverviewShown_, {})) {
    work();
  }
}

QString DriveModel::driveError() const {
  if (!overview_ || !overview_->error) {
    return {};
  }
  // Paths as the user writes them: the home folder as "~".
  return QString::fromStdString(text::abbreviateHomeIn(*overview_->error, options_.home.toStdString()));
}

void DriveModel::setOnline(bool online) {
  if (online_ == online) {
    return;
  }
  online_ = online;
  emit onlineChanged();
  // Going offline asks for nothing; it only keeps recoverMountedDrive() from trying a mount.
  if (online_) {
    refresh();
  }
}

QString DriveModel::activeBoxDisplayName() const {
  // An empty name in the overview counts as none: the box list is searched next, and "Default" is
  // the last resort.
  if (overview_ && overview_->active_box && !overview_->active_box->name.empty()) {
    return QString::fromStdString(overview_->active_box->name);
  }
  if (const records::BoxEntry* box = activeBoxEntry(boxes_, activeBoxId_.toStdString(), workspacePath_.toStdString())) {
    return QString::fromStdString(box->name);
  }
  return QStringLiteral("Default");
}

void DriveModel::setBoxes(std::vector<records::BoxEntry> boxes) {
  if (boxes_ == boxes) {
    return;
  }
  boxes_ = std::move(boxes);
  updatePresentation();
  boxList_.setBoxes(boxes_);
  emit activeBoxDisplayNameChanged();
}

void DriveModel::setAgentsConnected(int count) {
  agentsConnected_ = count;
  updatePresentation();
}

void DriveModel::setActiveBoxId(const QString& id) {
  if (activeBoxId_ == id) {
    return;
  }
  activeBoxId_ = id;
  updatePresentation();
  emit activeBoxIdChanged();
}

// Recomputes the whole presentation from the members, so a caller must store its new value before
// calling. An equal result emits nothing, which lets the setters call this freely.
void DriveModel::updatePresentation() {
  DrivePresentation presentation = presentDrive({.overview = overview_,
                                                 .boxes = boxes_,
                                                 .activeBoxId = activeBoxId_.toStdString(),
                                                 .workspacePath = workspacePath_.toStdString(),
                                                 .agentsConnected = agentsConnected_,
                                                 .loaded = loaded_,
                                                 .locked = locked_,
                                                 .setupUnfinished = setupUnfinished(),
                                                 .busy = !session_.idle()});
  if (presentation == presentation_) {
    return;
  }
  presentation_ = std::move(presentation);
  emit presentationChanged();
}

// setPaths() drops the shown overview when either path differs. The pair is then saved under the
// keys that resetWorkspaceToDefault() removes.
void DriveModel::applyActiveBox(const QString& workspace, const QString& mount) {
  setPaths(workspace, mount);
  settings_->setValue(QStringLiteral("workspacePath"), workspace);
  settings_->setValue(QStringLiteral("mountPath"), mount);
}

DriveAction DriveModel::currentDriveAction() const {
  // A workspace under a passphrase gives no overview: it is unlocked, never set up.
  return locked_ ? DriveAction::None : driveAction(overview_, !session_.idle());
}

QString DriveModel::driveActionName() const {
  switch (currentDriveAction()) {
    case DriveAction::Setup:
      return QStringLiteral("setup");
    case DriveAction::Mount:
      return QStringLiteral("mount");
    case DriveAction::Unmount:
      return QStringLiteral("unmount");
    case DriveAction::Detach:
      return QStringLiteral("detach");
    case DriveAction::None:
      break;
  }
  return QStringLiteral("none");
}

bool DriveModel::canSync() const { return olto_app::canSync(overview_, !session_.idle()); }

bool DriveModel::canReconnect() const { return olto_app::canReconnect(overview_, !session_.idle()); }

QString DriveModel::abbreviateHome(const QString& path) const {
  return QString::fromStdString(text::abbreviateHome(path.toStdString(), options_.home.toStdString()));
}

// The match is by index: presentation_.conflicts must list the conflicts in the order of
// overview_->conflicts. A sheet that matches none gives a variant holding nullptr, which QML reads
// as null and not as undefined.
QVariant DriveModel::sheetConflict(const QString& sheet) const {
  const std::vector<records::Conflict> none;
  const std::vector<records::Conflict>& conflicts = overview_ && overview_->conflicts ? *overview_->conflicts : none;
  for (std::size_t i = 0; i < conflicts.size(); ++i) {
    if (conflictSheetId(QString::fromStdString(conflicts[i].conflict_id)) == sheet) {
      return presentation_.conflicts.value(static_cast<qsizetype>(i));
    }
  }
  return QVariant::fromValue(nullptr);
}

void DriveModel::refresh() {
  // Each call takes a new number, and its callback compares it with the latest. If refresh 7
  // starts while 6 still runs, the answer to 6 finds 7 here and is dropped, whichever arrives
  // first.
  const quint64 generation = ++refreshGeneration_;
  const QString workspace = workspacePath_;
  const QString mount = mountPath_;
  session_.run(base() + QStringList{QStringLiteral("overview"), QStringLiteral("--destination"), mountPath_}, this,
               [this, generation, workspace, mount](const bridge::CommandOutcome& outcome) {
                 // A newer refresh, or one for another workspace, answers for the screen.
                 if (generation != refreshGeneration_ || workspace != workspacePath_ || mount != mountPath_) {
                   return;
                 }
                 if (!outcome.succeeded) {
                   refreshFailed(outcome.error);
                   return;
                 }
                 auto decoded = records::decodeOverview(outcome.output.toStdString());
                 if (!decoded) {
                   refreshFailed(QString::fromStdString(decoded.error()));
                   return;
                 }
                 applyOverview(std::move(*decoded));
               });
}

// Asks for a refresh at most once per newer revision. With the head at 12, seeing 15 stores 15 and
// refreshes; if the answer still says 12, another 15 is ignored while 16 asks again. A head that
// yields no number does not hold the refresh back.
void DriveModel::revisionSeen(std::uint64_t revision) {
  if (!overview_ || !overview_->workspace || revision <= refreshedForRevision_) {
    return;
  }
  const std::optional<std::uint64_t> head = records::revisionNumber(overview_->workspace->head_revision);
  if (head && *head >= revision) {
    return;
  }
  // An overview that still answered an older head does not ask again.
  refreshedForRevision_ = revision;
  refresh();
}

// The order matters: the unfinished-setup mark is settled before setLocked() is given a value that
// depends on it, and setOverview() takes the overview over, so the steps after it read overview_.
void DriveModel::applyOverview(records::Overview overview) {
  refreshFailuresInARow_ = 0;
  setOverviewStale(false);
  if (overview.active_box) {
    setActiveBoxId(QString::fromStdString(overview.active_box->id));
  }
  notifications_.notifyNewConflicts(overview.conflicts);
  if (overview.authorized || !overview.workspace_exists) {
    rememberUnfinishedSetup(false);
  }
  // An existing workspace without authorization counts as locked, unless its setup was left
  // unfinished: that one is to be set up again, not unlocked.
  setLocked(overview.workspace_exists && !overview.authorized && !setupUnfinished());
  setOverview(std::move(overview));
  if (overview_->mount.native) {
    // A mounted drive ends the recovery attempt, so that a later loss can be recovered again.
    reconnectingAfterLoss_ = false;
    daemonEnd_.watch(workspacePath_);
  } else {
    recoverMountedDrive(overview_);
  }
  setLoaded();
  // The overview's own error stays on screen as the drive's state; the error
  // of an earlier failed load is mended, while an action's error stays its time.
  if (overview_->workspace && refreshNoticeToken_ == session_.noticeToken() && !session_.notice().isEmpty()) {
    session_.dismissNotice();
  }
  settleFailedSync(overview_);
  // This work may run long after the call, so it looks at overview_ as it is then.
  afterOverviewShown([this] {
    restartDaemonIfReplaced();
    if (overview_ && overview_->authorized && overview_->workspace_exists) {
      emit workspaceRefreshed();
    }
  });
}

// A lock clears the overview without a notice. Another failure keeps a loaded workspace's figures
// and marks them stale once enough failures follow each other: with failuresUntilStale at 3, the
// third one does. With no workspace loaded, the error is shown and the overview cleared.
void DriveModel::refreshFailed(const QString& error) {
  // Without a new overview there is no head to compare, so a failed sync is reported with its own
  // error.
  settleFailedSync(std::nullopt);
  ++refreshFailuresInARow_;
  afterOverviewShown([this] { restartDaemonIfReplaced(); });
  const bool locked = isLockedFailure(error);
  setLocked(locked);
  if (overview_ && overview_->workspace && !locked) {
    // Keep the figures on screen, but say they are old once it keeps failing.
    if (refreshFailuresInARow_ >= options_.failuresUntilStale) {
      setOverviewStale(true);
    }
    setLoaded();
    return;
  }
  if (!locked) {
    session_.show(CommandSession::friendly(error), true);
    // Marks the notice as a load failure's, so that the next good overview dismisses this one and
    // leaves others alone.
    refreshNoticeToken_ = session_.noticeToken();
  }
  setOverview(std::nullopt);
  setLoaded();
}

// Words the failure that sync() left behind, once the refresh after it has answered. A head that
// went from A to B means the edits were committed before the sync failed; an equal head, or one
// missing on either side, counts as not saved. The exchange makes sure it is reported once.
void DriveModel::settleFailedSync(const std::optional<records::Overview>& after) {
  if (!failedSync_) {
    return;
  }
  const FailedSync failed = *std::exchange(failedSync_, std::nullopt);
  const bool saved = failed.headBefore && after && after->workspace &&
                     after->workspace->head_revision != *failed.headBefore;
  session_.show(saved ? QStringLiteral("Saved locally. Cloud sync will retry on next sync")
                      : CommandSession::friendly(failed.error),
                true);
}

// Tries one mount per loss. reconnectingAfterLoss_ stays set after a failed try, so the timer does
// not repeat it; a mounted overview, the user's own mount or unmount, or a change of paths clears
// it.
void DriveModel::recoverMountedDrive(const std::optional<records::Overview>& given) {
  if (!online_ || !session_.idle() || reconnectingAfterLoss_) {
    return;
  }
  const std::optional<records::Overview>& overview = given ? given : overview_;
  if (!overview || !overview->workspace || overview->mount.native || !overview->mount.native_ready.value_or(false)) {
    return;
  }
  // A synchronized folder is the drive in another form, not a lost mount: a
  // native mount over its files would fail.
  if (overview->mount.linked) {
    return;
  }
  // The user's own unmount stands until the user mounts again.
  if (unmountedByUser()) {
    return;
  }
  reconnectingAfterLoss_ = true;
  session_.perform(QStringLiteral("Reconnecting…"), mountVector(), std::nullopt);
}

void DriveModel::restartDaemonIfReplaced() {
  // A daemon serving a mounted folder or a running action is not stopped;
  // the restart waits for a later refresh. A refresh that failed does not
  // hold it up: the old daemon may be what the new program cannot talk to.
  if (!daemonRestartPending_ || !session_.idle() || (overview_ && overview_->mount.native)) {
    return;
  }
  // Cleared and saved before the shutdown runs, so one program change leads to one attempt; the
  // refresh follows whatever its outcome. A workspace known not to exist skips the shutdown, while
  // a missing overview does not.
  daemonRestartPending_ = false;
  settings_->setValue(kDaemonFingerprintKey, programFingerprint_);
  if (overview_ && !overview_->workspace_exists) {
    return;
  }
  session_.run(base() + QStringList{QStringLiteral("shutdown")}, this,
               [this](const bridge::CommandOutcome&) { refresh(); });
}

void DriveModel::setOverview(std::optional<records::Overview> overview) {
  overview_ = std::move(overview);
  updatePresentation();
  // Its relative times are worded anew with each overview, as it is applied.
  if (SettingsPresentation shown = presentSettings(overview_, text::systemNow()); shown != settingsPresentation_) {
    settingsPresentation_ = std::move(shown);
    emit settingsPresentationChanged();
  }
  // Sent on every call, even for an equal overview, unlike the two presentation signals, which
  // need a difference.
  emit overviewChanged();
  emit driveStateChanged();
}

// A failed first load counts as loaded too: the flag says that an answer came, not that it was
// good.
void DriveModel::setLoaded() {
  if (!loaded_) {
    loaded_ = true;
    updatePresentation();
    emit loadedChanged();
  }
}

void DriveModel::setLocked(bool locked) {
  // Commands to type by hand are cleared whenever the workspace is not locked, even if the flag
  // does not change. While it stays locked, repeated refreshes leave them on screen.
  if (!locked) {
    setUnlockByHand({});
  }
  if (locked_ != locked) {
    locked_ = locked;
    updatePresentation();
    emit lockedChanged();
  }
}

void DriveModel::setUnlockByHand(const QString& commands) {
  if (unlockByHand_ != commands) {
    unlockByHand_ = commands;
    emit unlockByHandChanged();
  }
}

// Raised by repeated failures in refreshFailed(), and lowered by the next good overview or a
// change of paths.
void DriveModel::setOverviewStale(bool stale) {
  if (overviewStale_ != stale) {
    overviewStale_ = stale;
    emit overviewStaleChanged();
  }
}

}  // namespace olto_app
