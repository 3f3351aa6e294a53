#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

#include "model/drive/drive_button.hpp"
#include "model/drive/drive_model.hpp"
#include "model/drive/drive_paths.hpp"
#include "model/session/folder_handoff.hpp"
#include "records/sync_reply.hpp"
#include "text/shell_words.hpp"

namespace olto_app {

namespace {

const QString kUnmountedByUserKey = QStringLiteral("unmountedByUser");
const QString kMountPathsKey = QStringLiteral("mountPathForWorkspace");
const QString kUnfinishedSetupsKey = QStringLiteral("unfinishedSetups");

QString qShellQuote(const QString& text) { return QString::fromStdString(text::shellQuote(text.toStdString())); }

// A path as the user would type it: "~/" for the home folder's, quoted only
// where the shell would split or expand it.
QString typedPath(const QString& path, const QString& home) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
  const QString below = home + u'/';
  if (path.startsWith(below) && plain.match(path.mid(below.size())).hasMatch()) {
    return QStringLiteral("~/") + path.mid(below.size());
  }
  return plain.match(path).hasMatch() ? path : qShellQuote(path);
}

// Each workspace keeps a drive folder of its own, so that the drive button
// of one never unmounts another's.
QString userUnmountEntry(const QString& workspace, const QString& mount) { return workspace + u'\n' + mount; }

struct SyncNoticeText {
  QString text;
  bool error = true;
};

// The notice of what a sync that succeeded printed.
SyncNoticeText syncOutcomeNotice(const QString& output) {
  if (const auto notice = records::syncNotice(output.toStdString())) {
    return {QString::fromStdString(notice->text), notice->error};
  }
  return {QStringLiteral("Sync ran, but its reply could not be read")};
}

}  // namespace

QStringList DriveModel::mountVector() const {
  // The user's own edits in the drive are committed as the local owner.
  return base() + QStringList{QStringLiteral("mount"), QStringLiteral("--destination"), mountPath_,
                              QStringLiteral("--native"), QStringLiteral("--actor"), QStringLiteral("local-owner")};
}

QStringList DriveModel::setupVector() const {
  return base() + QStringList{QStringLiteral("setup"), QStringLiteral("--destination"), mountPath_};
}

bool DriveModel::unmountedByUser() const {
  return settings_->value(kUnmountedByUserKey).toStringList().contains(userUnmountEntry(workspacePath_, mountPath_));
}

void DriveModel::rememberUserUnmount(bool unmounted) {
  QStringList entries = settings_->value(kUnmountedByUserKey).toStringList();
  const QString entry = userUnmountEntry(workspacePath_, mountPath_);
  entries.removeAll(entry);
  if (unmounted) {
    entries.append(entry);
  }
  settings_->setValue(kUnmountedByUserKey, entries);
}

void DriveModel::mountDrive(const QString& busyText) {
  if (!session_.idle()) {
    return;
  }
  rememberUserUnmount(false);
  session_.perform(busyText, mountVector(), QStringLiteral("Connected at ") + abbreviateHome(mountPath_));
}

void DriveModel::unmountDrive(const QString& busyText, const QString& doneText) {
  reconnectingAfterLoss_ = false;
  rememberUserUnmount(true);
  session_.perform(
      busyText, base() + QStringList{QStringLiteral("unmount"), QStringLiteral("--destination"), mountPath_}, doneText);
}

void DriveModel::toggleMount() {
  const QString folder = abbreviateHome(mountPath_);
  switch (currentDriveAction()) {
    case DriveAction::None:
      return;
    case DriveAction::Unmount:
      unmountDrive(QStringLiteral("Unmounting…"), QStringLiteral("Unmounted ") + folder);
      return;
    case DriveAction::Detach:
      unmountDrive(QStringLiteral("Detaching…"), QStringLiteral("Detached ") + folder +
                                                    QStringLiteral(": it is no longer synchronized"));
      return;
    case DriveAction::Mount:
      // The workspace exists and its owner is authorized, also one under its
      // own passphrase once unlocked, which setup would refuse.
      reconnectingAfterLoss_ = false;
      mountDrive(QStringLiteral("Connecting…"));
      return;
    case DriveAction::Setup:
      runSetup(QStringLiteral("Connecting…"));
      return;
  }
}

void DriveModel::reconnectDrive() {
  if (!canReconnect()) {
    return;
  }
  reconnectingAfterLoss_ = false;
  mountDrive(QStringLiteral("Connecting…"));
}

void DriveModel::createDrive() {
  // Only once the overview says there is no workspace yet, or one that the
  // app's setup left without the owner's credential.
  if (!overview_ || (overview_->workspace_exists && !setupUnfinished())) {
    return;
  }
  if (!session_.idle()) {
    return;
  }
  runSetup(QStringLiteral("Creating your drive…"));
}

void DriveModel::runSetup(const QString& busyText) {
  // Only a setup that makes the workspace can leave it half made; one that
  // reconnects an existing drive and fails is an ordinary failure.
  const bool makesWorkspace = setupUnfinished() || (overview_ && !overview_->workspace_exists);
  rememberUserUnmount(false);
  session_.perform(busyText, setupVector(), this, [this, makesWorkspace](const bridge::CommandOutcome& outcome) {
    if (outcome.succeeded || makesWorkspace) {
      rememberUnfinishedSetup(!outcome.succeeded);
    }
    if (outcome.succeeded) {
      session_.show(QStringLiteral("Your drive is ready at ") + abbreviateHome(mountPath_), false);
    } else if (outcome.error.contains(QStringLiteral("the unlock prompt was dismissed"))) {
      // The keyring's status, as the program words it, is no sentence for a person.
      session_.show(QStringLiteral("The keyring’s unlock prompt was dismissed, so your drive’s key wasn’t saved. "
                                   "Try Again asks again."),
                    true);
    } else {
      session_.show(CommandSession::friendly(outcome.error), true);
    }
    refresh();
  });
}

bool DriveModel::setupUnfinished() const {
  return settings_->value(kUnfinishedSetupsKey).toStringList().contains(workspacePath_);
}

void DriveModel::rememberUnfinishedSetup(bool unfinished) {
  QStringList workspaces = settings_->value(kUnfinishedSetupsKey).toStringList();
  if (workspaces.contains(workspacePath_) == unfinished) {
    return;
  }
  workspaces.removeAll(workspacePath_);
  if (unfinished) {
    workspaces.append(workspacePath_);
  }
  settings_->setValue(kUnfinishedSetupsKey, workspaces);
  updatePresentation();
  emit lockedChanged();
}

void DriveModel::testSpeed() {
  session_.perform(QStringLiteral("Measuring speed…"),
                   {QStringLiteral("speed"), QStringLiteral("--destination"), mountPath_},
                   QStringLiteral("Speed benchmark updated"));
}

void DriveModel::sync() {
  if (!canSync()) {
    return;
  }
  // A sync can fail after its commit: whether the head has moved on since
  // tells a sync that saved the folder's edits from one that saved nothing.
  std::optional<std::string> headBefore;
  if (overview_ && overview_->workspace) {
    headBefore = overview_->workspace->head_revision;
  }
  session_.perform(QStringLiteral("Syncing…"),
                   base() + QStringList{QStringLiteral("sync"), QStringLiteral("--destination"), mountPath_}, this,
                   [this, headBefore](const bridge::CommandOutcome& outcome) {
                     if (outcome.succeeded) {
                       const SyncNoticeText notice = syncOutcomeNotice(outcome.output);
                       session_.show(notice.text, notice.error);
                     } else {
                       failedSync_ = FailedSync{headBefore, outcome.error};
                     }
                     refresh();
                   });
}

void DriveModel::syncFromService() {
  if (overview_ && overview_->mount.linked) {
    sync();
  }
}

void DriveModel::askForWorkspace() {
  if (!options_.services.chooseFolder) {
    return;
  }
  // Opened beside the workspace, where its folder is one to choose, not inside it.
  const FolderRequest panel{QStringLiteral("Choose a Workspace Folder"), QStringLiteral("Use Workspace"),
                            QFileInfo(QDir::cleanPath(workspacePath_)).path()};
  options_.services.chooseFolder(panel, [self = QPointer<DriveModel>(this)](std::optional<QString> folder) {
    if (self && folder) {
      self->chooseWorkspace(*folder);
    }
  });
}

void DriveModel::chooseWorkspace(const QString& path) {
  if (path.isEmpty()) {
    return;
  }
  // A workspace's own folders (its keys, its blobs) are never another workspace.
  if (const QString enclosing = enclosingWorkspace(path); !enclosing.isEmpty()) {
    session_.show(abbreviateHome(path) + QStringLiteral(" is inside the workspace ") + abbreviateHome(enclosing) +
                      QStringLiteral(": choose that workspace's own folder, or a folder outside it"),
                  true);
    return;
  }
  // The drive folder follows the workspace: the one used with it before, the
  // default one for the default workspace, else one named after it.
  QVariantMap remembered = settings_->value(kMountPathsKey).toMap();
  remembered.insert(workspacePath_, mountPath_);
  settings_->setValue(kMountPathsKey, remembered);
  const DrivePaths defaults = defaultDrivePaths(options_.home);
  QString mount = remembered.value(path).toString();
  if (mount.isEmpty()) {
    mount = path == defaults.workspacePath
                ? defaults.mountPath
                : options_.home + QStringLiteral("/OltoDrive-") + QFileInfo(path).fileName();
  }
  setPaths(path, mount);
  settings_->setValue(QStringLiteral("workspacePath"), path);
  settings_->setValue(QStringLiteral("mountPath"), mount);
  session_.show(QStringLiteral("Workspace updated to ") + abbreviateHome(path), false);
  refresh();
}

void DriveModel::resetWorkspaceToDefault() {
  const DrivePaths defaults = defaultDrivePaths(options_.home);
  setPaths(defaults.workspacePath, defaults.mountPath);
  settings_->remove(QStringLiteral("workspacePath"));
  settings_->remove(QStringLiteral("mountPath"));
  session_.show(QStringLiteral("Reset workspace to default (~/.quenlatch/workspace)"), false);
  refresh();
}

void DriveModel::setPaths(const QString& workspace, const QString& mount) {
  const bool workspaceChanged = workspace != workspacePath_;
  const bool mountChanged = mount != mountPath_;
  workspacePath_ = workspace;
  mountPath_ = mount;
  updatePresentation();
  if (workspaceChanged) {
    // The commands named the old workspace.
    setUnlockByHand({});
    emit workspacePathChanged();
    emit lockedChanged();
  }
  if (mountChanged) {
    emit mountPathChanged();
  }
  if (workspaceChanged || mountChanged) {
    // What was shown belongs to the old workspace.
    reconnectingAfterLoss_ = false;
    refreshFailuresInARow_ = 0;
    setOverviewStale(false);
    setOverview(std::nullopt);
  }
}

void DriveModel::openFolder() { openFolderOrOfferPath(options_.services, session_, mountPath_, abbreviateHome(mountPath_)); }

QStringList DriveModel::unlockCommands(bool typed) const {
  QString program = session_.programPath();
  if (program.isEmpty()) {
    program = options_.home + QStringLiteral("/.local/bin/olto-drive");
  }
  QString programWord = qShellQuote(program);
  QString workspaceWord = qShellQuote(workspacePath_);
  if (typed) {
    // As the user would type them: the name the shell finds, "~" for home.
    const QString onPath = QStandardPaths::findExecutable(
        QStringLiteral("olto-drive"),
        options_.environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts));
    const bool found =
        !onPath.isEmpty() && QFileInfo(onPath).canonicalFilePath() == QFileInfo(program).canonicalFilePath();
    programWord = found ? QStringLiteral("olto-drive") : typedPath(program, options_.home);
    // Always named: the program's default workspace lies below the current folder, not home.
    workspaceWord = typedPath(workspacePath_, options_.home);
  }
  // The first stores the owner's credential; the second starts the
  // workspace's daemon with the passphrase, which opens the keys and serves
  // the app until it idles out.
  const QString command = programWord + QStringLiteral(" --workspace ") + workspaceWord;
  return {command + QStringLiteral(" auth login --passphrase-stdin"),
          command + QStringLiteral(" --passphrase-stdin status")};
}

QString DriveModel::unlockCommandLine() const {
  const QStringList commands = unlockCommands(false);
  // The passphrase is typed once, unseen, and given to both.
  const QString script =
      QStringLiteral("printf 'Passphrase: '; stty -echo; IFS= read -r p; stty echo; echo; ") +
      QStringLiteral("printf '%s\\n' \"$p\" | ") + commands[0] + QStringLiteral(" && ") +
      QStringLiteral("printf '%s\\n' \"$p\" | ") + commands[1] + QStringLiteral(" >/dev/null && echo 'Unlocked.'; ") +
      QStringLiteral("printf 'Press Enter to close. '; read -r _");
  return QStringLiteral("sh -c ") + qShellQuote(script);
}

void DriveModel::unlock() {
  // The commands stay on the locked screen: a notice is cut at three lines
  // and clears itself, too soon to type them from.
  const auto byHand = [this] {
    setUnlockByHand(unlockCommands(true).join(QStringLiteral(" && ")));
    // Each of the two commands reads the passphrase.
    session_.show(QStringLiteral("Couldn’t open a terminal. Run the command below in one and type your passphrase "
                                 "twice"),
                  true);
  };
  if (!options_.services.openTerminal) {
    byHand();
    return;
  }
  options_.services.openTerminal(unlockCommandLine(), [self = QPointer<DriveModel>(this), byHand](bool opened) {
    if (!self) {
      return;
    }
    if (opened) {
      self->setUnlockByHand({});
      self->session_.show(QStringLiteral("Type your passphrase in the terminal, then press Enter"), false);
    } else {
      byHand();
    }
  });
}

}  // namespace olto_app
