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
#include <QVariantList>

#include "bridge/command_runner.hpp"
#include "bridge/program_locator.hpp"
#include "model/conflicts/conflict_notifications.hpp"
#include "model/support/desktop_services.hpp"
#include "model/drive/drive_button.hpp"
#include "model/drive/drive_presentation.hpp"
#include "records/box_entry.hpp"
#include "records/handoffs.hpp"
#include "records/overview.hpp"

namespace olto_app {

struct DriveModelOptions {
  bridge::CommandRunner::Locator locateProgram = bridge::locateProgram;
  bridge::CommandTimeLimits timeLimits;
  // Empty: the app's own settings file.
  QString settingsFile;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  QString home = QDir::homePath();
  std::chrono::milliseconds informationNotice{5000};
  std::chrono::milliseconds errorNotice{12000};
  std::chrono::milliseconds refreshInterval{30000};
  // Refresh failures in a row after which a shown overview counts as stale.
  int failuresUntilStale = 3;
  // The app's window tells overviewShown(): until then the loads an overview
  // sets off wait, so the first frame has the processor to itself.
  bool awaitFirstFrame = false;
  DesktopServices services;
};

// The app's one state object. Screens bind to its properties; `overview` is
// the last applied overview as a map of the program's own JSON members (null
// until one is loaded). Every action runs olto-drive as a child process.
class DriveModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant overview READ overview NOTIFY overviewChanged)
  Q_PROPERTY(bool overviewStale READ overviewStale NOTIFY overviewStaleChanged)
  Q_PROPERTY(QString driveError READ driveError NOTIFY overviewChanged)
  Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
  Q_PROPERTY(bool noticeIsError READ noticeIsError NOTIFY noticeChanged)
  Q_PROPERTY(QString busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
  Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
  Q_PROPERTY(bool setupUnfinished READ setupUnfinished NOTIFY lockedChanged)
  Q_PROPERTY(QString workspacePath READ workspacePath NOTIFY workspacePathChanged)
  Q_PROPERTY(QString mountPath READ mountPath NOTIFY mountPathChanged)
  Q_PROPERTY(bool online READ online WRITE setOnline NOTIFY onlineChanged)
  Q_PROPERTY(QString activeBoxId READ activeBoxId NOTIFY activeBoxIdChanged)
  Q_PROPERTY(QString activeBoxDisplayName READ activeBoxDisplayName NOTIFY activeBoxDisplayNameChanged)
  // The boxes of the last box list, in the program's order (BoxesModel loads it).
  Q_PROPERTY(QVariantList boxes READ boxes NOTIFY boxesChanged)
  // What the drive screen shows of all this, computed from the records.
  Q_PROPERTY(olto_app::DrivePresentation presentation READ presentation NOTIFY presentationChanged)
  // "none", "setup", "mount", "unmount" or "detach": what the drive button does.
  Q_PROPERTY(QString driveAction READ driveActionName NOTIFY driveStateChanged)
  Q_PROPERTY(bool canReconnect READ canReconnect NOTIFY driveStateChanged)
  Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
  Q_PROPERTY(QString activeSheet READ activeSheet WRITE setActiveSheet NOTIFY activeSheetChanged)
  Q_PROPERTY(QString pendingSheet READ pendingSheet NOTIFY pendingSheetChanged)
  // The newest agent handoff (at most one), as maps of the program's members.
  Q_PROPERTY(QVariantList handoffs READ handoffsVariant NOTIFY handoffsChanged)
  // Until the window's first frame with an overview is out, when the app
  // awaits it: the model loads the history and handoffs itself after it.
  Q_PROPERTY(bool awaitingFirstFrame READ awaitingFirstFrame NOTIFY awaitingFirstFrameChanged)

 public:
  explicit DriveModel(DriveModelOptions options = {}, QObject* parent = nullptr);

  // The launch work: first refresh, the 30-second timer, the daemon restart
  // after the program was replaced.
  void start();
  // Runs work the first frame showing an overview does not need: at once when
  // that frame is out (or none is awaited), else as soon as it is.
  void afterOverviewShown(std::function<void()> work);
  // The window's first frame showing the loaded overview is out.
  void overviewShown();
  bool awaitingFirstFrame() const { return !overviewShown_; }

  QVariant overview() const;
  const std::optional<records::Overview>& overviewRecord() const { return overview_; }
  bool overviewStale() const { return overviewStale_; }
  // What keeps the drive from working as shown (a folder that cannot commit,
  // entries left out, a lost mount); empty while all is well.
  QString driveError() const;
  QString notice() const { return notice_; }
  bool noticeIsError() const { return noticeIsError_; }
  QString busy() const { return busy_; }
  bool loaded() const { return loaded_; }
  bool locked() const { return locked_; }
  // The app's own setup made this workspace but could not keep the owner's
  // credential (a keyring that refused, a prompt cancelled): no passphrase
  // exists to unlock with, and setup is what finishes it.
  bool setupUnfinished() const;
  QString workspacePath() const { return workspacePath_; }
  QString mountPath() const { return mountPath_; }
  bool online() const { return online_; }
  void setOnline(bool online);
  QString activeBoxId() const { return activeBoxId_; }
  QString activeBoxDisplayName() const;
  QVariantList boxes() const;
  const std::vector<records::BoxEntry>& boxRecords() const { return boxes_; }
  void setBoxes(std::vector<records::BoxEntry> boxes);
  // How many coding agents the last agents report found connected.
  void setAgentsConnected(int count);
  const DrivePresentation& presentation() const { return presentation_; }
  void setActiveBoxId(const QString& id);
  // Points the app at a box: its paths, remembered for the next start; what
  // belonged to the previous workspace goes.
  void applyActiveBox(const QString& workspace, const QString& mount);
  QString driveActionName() const;
  bool canSync() const;
  bool canReconnect() const;
  bool launchAtLogin() const;
  QString activeSheet() const { return activeSheet_; }
  void setActiveSheet(const QString& sheet);
  QString pendingSheet() const { return pendingSheet_; }
  const std::vector<records::HandoffRecord>& handoffs() const { return handoffs_; }
  QVariantList handoffsVariant() const;

  // The global option every workspace command starts with.
  QStringList base() const { return {QStringLiteral("--workspace"), workspacePath_}; }
  // The terminal command line that unlocks the workspace and starts its
  // daemon with the passphrase.
  QString unlockCommandLine() const;

  Q_INVOKABLE void refresh();
  // Another reader saw the workspace at `revision`: figures of an older
  // head are refreshed, once for each newer revision.
  void revisionSeen(std::uint64_t revision);
  Q_INVOKABLE void toggleMount();
  Q_INVOKABLE void reconnectDrive();
  Q_INVOKABLE void createDrive();
  Q_INVOKABLE void testSpeed();
  Q_INVOKABLE void sync();
  Q_INVOKABLE void syncFromService();
  // Asks for another workspace folder in a folder panel that opens in the
  // current one, then works on the chosen folder.
  Q_INVOKABLE void askForWorkspace();
  Q_INVOKABLE void chooseWorkspace(const QString& path);
  Q_INVOKABLE void resetWorkspaceToDefault();
  Q_INVOKABLE void openFolder();
  Q_INVOKABLE void toggleLaunchAtLogin();
  Q_INVOKABLE void unlock();
  Q_INVOKABLE void show(const QString& text, bool error);
  Q_INVOKABLE void dismissNotice();
  Q_INVOKABLE void requestSheet(const QString& sheet);
  Q_INVOKABLE void consumePendingSheetIfNeeded();
  Q_INVOKABLE QString abbreviateHome(const QString& path) const;
  Q_INVOKABLE void loadHandoffs();
  // Copies the prompt that hands the shown handoff to another agent.
  Q_INVOKABLE void copyHandoffPrompt(const QVariantMap& handoff);

  // For the area models beside this one: the app's settings, and the busy
  // text their own actions hold.
  QSettings& settings() const { return *settings_; }
  void setBusy(const QString& busy);

  // Runs one user action: dropped while another runs; shows its busy text,
  // then the done text (or the command's text reply) or the error; refreshes.
  bool perform(const QString& busyText, const QStringList& arguments, const std::optional<QString>& done,
               const std::function<void(const bridge::CommandOutcome&)>& settled = {});
  // The same guard for an action whose end the caller handles (its notice,
  // what it reloads); busy is cleared once `finished` has run, unless
  // `context` is gone by then.
  using Finished = std::function<void(const bridge::CommandOutcome&)>;
  bool perform(const QString& busyText, const QStringList& arguments, QObject* context, Finished finished);
  // A load or a read: no part in the busy guard, may overlap anything. The
  // child, for a caller that may stop it (see CommandRunner::run).
  QProcess* run(const QStringList& arguments, QObject* context, bridge::CommandRunner::Done done,
                const std::optional<QByteArray>& input = std::nullopt);
  const DesktopServices& services() const { return options_.services; }
  // The program's path for this call, or empty when there is none.
  QString programPath() const { return runner_->program(); }
  // The one display line of a failed command's error text.
  static QString friendly(const QString& error);
  // Puts a text on the clipboard and says so with `label`.
  Q_INVOKABLE void copyString(const QString& text, const QString& label);
  // The busy guard alone, for an action that ends later than its command
  // (a reload first): beginAction is false while another runs; endAction
  // clears the busy text.
  bool beginAction(const QString& busyText);
  void endAction();

 signals:
  void overviewChanged();
  void overviewStaleChanged();
  void noticeChanged();
  void busyChanged();
  void loadedChanged();
  void lockedChanged();
  void workspacePathChanged();
  void mountPathChanged();
  void onlineChanged();
  void activeBoxIdChanged();
  void activeBoxDisplayNameChanged();
  void boxesChanged();
  void presentationChanged();
  void driveStateChanged();
  void launchAtLoginChanged();
  void activeSheetChanged();
  void pendingSheetChanged();
  void handoffsChanged();
  void awaitingFirstFrameChanged();
  // A sheet was asked for: the shell brings the drive window forward.
  void mainWindowRequested();
  // An overview of an existing workspace this computer may open was applied:
  // what hangs off the workspace reloads.
  void workspaceRefreshed();
  // A tick of the refresh timer while no action runs: the app's one
  // periodic wake-up, which other periodic work rides on.
  void idleTick();

 private:
  DriveAction currentDriveAction() const;
  void applyOverview(records::Overview overview);
  void refreshFailed(const QString& error);
  // The notice of a failed sync, once the overview after it has told
  // whether the head moved on (`after` none: it could not be read).
  void settleFailedSync(const std::optional<records::Overview>& after);
  void recoverMountedDrive(const std::optional<records::Overview>& given);
  void restartDaemonIfReplaced();
  void setOverview(std::optional<records::Overview> overview);
  // Computes the presentation again; a setter calls it before it signals,
  // so a binding never sees a new record beside an old presentation.
  void updatePresentation();
  void setLoaded();
  void setLocked(bool locked);
  void setOverviewStale(bool stale);
  void setPaths(const QString& workspace, const QString& mount);
  void setHandoffs(std::vector<records::HandoffRecord> handoffs);
  void mountDrive(const QString& busyText);
  // Unmounts the drive folder, or detaches a synchronized one; the user's
  // unmount stands until the user mounts again.
  void unmountDrive(const QString& busyText, const QString& doneText);
  bool unmountedByUser() const;
  void rememberUserUnmount(bool unmounted);
  void runSetup(const QString& busyText);
  void rememberUnfinishedSetup(bool unfinished);
  QStringList mountVector() const;
  QStringList setupVector() const;

  DriveModelOptions options_;
  std::unique_ptr<QSettings> settings_;
  bridge::CommandRunner* runner_;
  ConflictNotifications notifications_;
  QTimer timer_;

  std::optional<records::Overview> overview_;
  bool overviewStale_ = false;
  int refreshFailuresInARow_ = 0;
  QString notice_;
  bool noticeIsError_ = false;
  quint64 noticeToken_ = 0;
  // The notice token of the last error a load showed.
  std::optional<quint64> refreshNoticeToken_;
  QString busy_;
  bool loaded_ = false;
  bool overviewShown_ = false;
  std::vector<std::function<void()>> afterOverviewShown_;
  bool locked_ = false;
  QString workspacePath_;
  QString mountPath_;
  bool online_ = true;
  QString activeBoxId_;
  std::vector<records::BoxEntry> boxes_;
  int agentsConnected_ = 0;
  DrivePresentation presentation_;
  QString activeSheet_;
  QString pendingSheet_;
  std::vector<records::HandoffRecord> handoffs_;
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
