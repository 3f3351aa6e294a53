#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDir>
#include <QObject>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include "model/boxes/box_list.hpp"
#include "model/conflicts/conflict_notifications.hpp"
#include "model/drive/daemon_end_watch.hpp"
#include "model/drive/drive_button.hpp"
#include "model/drive/drive_presentation.hpp"
#include "model/session/command_session.hpp"
#include "model/settings/settings_presentation.hpp"
#include "model/support/desktop_services.hpp"
#include "records/box_entry.hpp"
#include "records/overview.hpp"

namespace olto_app {

struct DriveModelOptions {
  // Empty: the app's own settings file.
  QString settingsFile;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  QString home = QDir::homePath();
  std::chrono::milliseconds refreshInterval{30000};
  // Refresh failures in a row after which a shown overview counts as stale.
  int failuresUntilStale = 3;
  // The app's window tells overviewShown(): until then the loads an overview
  // sets off wait, so the first frame has the processor to itself.
  bool awaitFirstFrame = false;
  DesktopServices services;
};

// The drive's state: the workspace and drive folder the app works on, the
// last applied overview (what the screens show of it is the presentation),
// the box list, and the drive's own actions, run in the command session.
// Screens bind to its properties; the busy text, the notice and the sheet
// shown are the session's and the router's own.
class DriveModel : public QObject {
  Q_OBJECT
  // The properties are final: the QML compiler reads only final members of a
  // typed model.
  Q_PROPERTY(bool overviewStale READ overviewStale NOTIFY overviewStaleChanged FINAL)
  Q_PROPERTY(QString driveError READ driveError NOTIFY overviewChanged FINAL)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged FINAL)
  Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged FINAL)
  Q_PROPERTY(bool setupUnfinished READ setupUnfinished NOTIFY lockedChanged FINAL)
  // The unlock commands to type by hand, once no terminal could run them;
  // empty otherwise, and again once the workspace is unlocked.
  Q_PROPERTY(QString unlockByHand READ unlockByHand NOTIFY unlockByHandChanged FINAL)
  Q_PROPERTY(QString workspacePath READ workspacePath NOTIFY workspacePathChanged FINAL)
  Q_PROPERTY(QString mountPath READ mountPath NOTIFY mountPathChanged FINAL)
  Q_PROPERTY(bool online READ online WRITE setOnline NOTIFY onlineChanged FINAL)
  Q_PROPERTY(QString activeBoxId READ activeBoxId NOTIFY activeBoxIdChanged FINAL)
  Q_PROPERTY(QString activeBoxDisplayName READ activeBoxDisplayName NOTIFY activeBoxDisplayNameChanged FINAL)
  // The boxes of the last box list, in the program's order (BoxesModel loads it).
  Q_PROPERTY(olto_app::BoxList* boxes READ boxes CONSTANT FINAL)
  // What the drive screen shows of all this, computed from the records.
  Q_PROPERTY(olto_app::DrivePresentation presentation READ presentation NOTIFY presentationChanged FINAL)
  // What the settings window's cards show of the overview.
  Q_PROPERTY(olto_app::SettingsPresentation settingsPresentation READ settingsPresentation NOTIFY
                 settingsPresentationChanged FINAL)
  // "none", "setup", "mount", "unmount" or "detach": what the drive button does.
  Q_PROPERTY(QString driveAction READ driveActionName NOTIFY driveStateChanged FINAL)
  Q_PROPERTY(bool canReconnect READ canReconnect NOTIFY driveStateChanged FINAL)
  // Until the window's first frame with an overview is out, when the app
  // awaits it: the model loads the history and handoffs itself after it.
  Q_PROPERTY(bool awaitingFirstFrame READ awaitingFirstFrame NOTIFY awaitingFirstFrameChanged FINAL)

 public:
  explicit DriveModel(CommandSession& session, DriveModelOptions options = {}, QObject* parent = nullptr);

  // The launch work: first refresh, the 30-second timer, the daemon restart
  // after the program was replaced.
  void start();
  // Runs work the first frame showing an overview does not need: at once when
  // that frame is out (or none is awaited), else as soon as it is.
  void afterOverviewShown(std::function<void()> work);
  // The window's first frame showing the loaded overview is out.
  void overviewShown();
  bool awaitingFirstFrame() const { return !overviewShown_; }

  const std::optional<records::Overview>& overviewRecord() const { return overview_; }
  bool overviewStale() const { return overviewStale_; }
  // What keeps the drive from working as shown (a folder that cannot commit,
  // entries left out, a lost mount); empty while all is well.
  QString driveError() const;
  bool loaded() const { return loaded_; }
  bool locked() const { return locked_; }
  // The app's own setup made this workspace but could not keep the owner's
  // credential (a keyring that refused, a prompt cancelled): no passphrase
  // exists to unlock with, and setup is what finishes it.
  bool setupUnfinished() const;
  QString unlockByHand() const { return unlockByHand_; }
  QString workspacePath() const { return workspacePath_; }
  QString mountPath() const { return mountPath_; }
  bool online() const { return online_; }
  void setOnline(bool online);
  QString activeBoxId() const { return activeBoxId_; }
  QString activeBoxDisplayName() const;
  BoxList* boxes() { return &boxList_; }
  const std::vector<records::BoxEntry>& boxRecords() const { return boxes_; }
  void setBoxes(std::vector<records::BoxEntry> boxes);
  // How many coding agents the last agents report found connected.
  void setAgentsConnected(int count);
  const DrivePresentation& presentation() const { return presentation_; }
  const SettingsPresentation& settingsPresentation() const { return settingsPresentation_; }
  void setActiveBoxId(const QString& id);
  // Points the app at a box: its paths, remembered for the next start; what
  // belonged to the previous workspace goes.
  void applyActiveBox(const QString& workspace, const QString& mount);
  QString driveActionName() const;
  bool canSync() const;
  bool canReconnect() const;

  // The global option every workspace command starts with.
  QStringList base() const { return {QStringLiteral("--workspace"), workspacePath_}; }
  // The commands that unlock the workspace and start its daemon with the
  // passphrase, each reading it on standard input: `typed` as a user would
  // type them, else with the program's and the workspace's full paths.
  QStringList unlockCommands(bool typed) const;
  // The terminal command line that runs both, the passphrase asked for once.
  QString unlockCommandLine() const;

  // The user's actions are virtual: the screens' tests give a model that
  // records them instead.
  Q_INVOKABLE virtual void refresh();
  // Another reader saw the workspace at `revision`: figures of an older
  // head are refreshed, once for each newer revision.
  void revisionSeen(std::uint64_t revision);
  Q_INVOKABLE virtual void toggleMount();
  Q_INVOKABLE virtual void reconnectDrive();
  Q_INVOKABLE virtual void createDrive();
  Q_INVOKABLE virtual void testSpeed();
  Q_INVOKABLE virtual void sync();
  Q_INVOKABLE virtual void syncFromService();
  // Asks for another workspace folder in a folder panel that opens in the
  // current one, then works on the chosen folder.
  Q_INVOKABLE virtual void askForWorkspace();
  Q_INVOKABLE virtual void chooseWorkspace(const QString& path);
  Q_INVOKABLE virtual void resetWorkspaceToDefault();
  Q_INVOKABLE virtual void openFolder();
  Q_INVOKABLE virtual void unlock();
  Q_INVOKABLE QString abbreviateHome(const QString& path) const;
  // The conflict a review sheet is about, from the overview's list, as the
  // drive screen shows it; null when the overview lists none with that sheet.
  Q_INVOKABLE QVariant sheetConflict(const QString& sheet) const;

  // The app's settings, which the models beside this one keep theirs in.
  QSettings& settings() const { return *settings_; }
  const DesktopServices& services() const { return options_.services; }

 signals:
  void overviewChanged();
  void overviewStaleChanged();
  void loadedChanged();
  void lockedChanged();
  void unlockByHandChanged();
  void workspacePathChanged();
  void mountPathChanged();
  void onlineChanged();
  void activeBoxIdChanged();
  void activeBoxDisplayNameChanged();
  void presentationChanged();
  void settingsPresentationChanged();
  void driveStateChanged();
  void awaitingFirstFrameChanged();
  // An overview of an existing workspace this computer may open was applied:
  // what hangs off the workspace reloads.
  void workspaceRefreshed();
  // A tick of the refresh timer while no action runs: the app's one
  // periodic wake-up, which other periodic work rides on.
  void idleTick();

 protected:
  // The state the commands' answers set; a test's model sets it directly.
  void setOverview(std::optional<records::Overview> overview);
  void setLoaded();
  void setLocked(bool locked);
  void setUnlockByHand(const QString& commands);
  void setOverviewStale(bool stale);
  void setPaths(const QString& workspace, const QString& mount);
  void rememberUnfinishedSetup(bool unfinished);

 private:
  DriveAction currentDriveAction() const;
  void applyOverview(records::Overview overview);
  void refreshFailed(const QString& error);
  // The notice of a failed sync, once the overview after it has told
  // whether the head moved on (`after` none: it could not be read).
  void settleFailedSync(const std::optional<records::Overview>& after);
  void recoverMountedDrive(const std::optional<records::Overview>& given);
  void restartDaemonIfReplaced();
  // Computes the presentation again; a setter calls it before it signals,
  // so a binding never sees a new record beside an old presentation.
  void updatePresentation();
  void mountDrive(const QString& busyText);
  // Unmounts the drive folder, or detaches a synchronized one; the user's
  // unmount stands until the user mounts again.
  void unmountDrive(const QString& busyText, const QString& doneText);
  bool unmountedByUser() const;
  void rememberUserUnmount(bool unmounted);
  void runSetup(const QString& busyText);
  QStringList mountVector() const;
  QStringList setupVector() const;

  CommandSession& session_;
  DriveModelOptions options_;
  std::unique_ptr<QSettings> settings_;
  ConflictNotifications notifications_;
  QTimer timer_;
  // The mounted drive's daemon: its end is refreshed at once (its mount is dead).
  DaemonEndWatch daemonEnd_{this};

  std::optional<records::Overview> overview_;
  bool overviewStale_ = false;
  int refreshFailuresInARow_ = 0;
  // The notice token of the last error a load showed.
  std::optional<quint64> refreshNoticeToken_;
  bool loaded_ = false;
  bool overviewShown_ = false;
  std::vector<std::function<void()>> afterOverviewShown_;
  bool locked_ = false;
  QString unlockByHand_;
  QString workspacePath_;
  QString mountPath_;
  bool online_ = true;
  QString activeBoxId_;
  std::vector<records::BoxEntry> boxes_;
  BoxList boxList_{this};
  int agentsConnected_ = 0;
  DrivePresentation presentation_;
  SettingsPresentation settingsPresentation_;
  quint64 refreshGeneration_ = 0;
  struct FailedSync {
    std::optional<std::string> headBefore;
    QString error;
  };
  std::optional<FailedSync> failedSync_;
  std::uint64_t refreshedForRevision_ = 0;
  bool reconnectingAfterLoss_ = false;
  bool daemonRestartPending_ = false;
  QString programFingerprint_;
};

}  // namespace olto_app
