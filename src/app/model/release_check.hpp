#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include "model/settings/update_status.hpp"
#include "records/secret_replies.hpp"

#include "model/support/desktop_services.hpp"

namespace olto_app {

class CommandSession;
class DriveModel;

struct ReleaseCheckOptions {
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
  UrlOpener openUrl;
  // The release feed's host, for the texts that name it.
  QString releaseHost;
};

// Whether a newer release exists, asked of `olto-drive release` at most once
// a day unless the user asks, with the offered release and a skipped version.
class ReleaseCheck : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant update READ update NOTIFY updateChanged FINAL)
  Q_PROPERTY(bool checkingUpdate READ checkingUpdate NOTIFY checkingUpdateChanged FINAL)
  Q_PROPERTY(QString updateCheckMessage READ updateCheckMessage NOTIFY updateCheckMessageChanged FINAL)
  Q_PROPERTY(QString appVersion READ appVersion CONSTANT FINAL)
  Q_PROPERTY(QString releaseHost READ releaseHost CONSTANT FINAL)
  // What the updates card says of all this.
  Q_PROPERTY(olto_app::UpdateStatus updateStatus READ updateStatus NOTIFY updateStatusChanged FINAL)

 public:
  static constexpr std::chrono::seconds kInterval{86400};

  ReleaseCheck(CommandSession& session, DriveModel& drive, ReleaseCheckOptions options, QObject* parent = nullptr);

  // The first unforced check, then one on each of the drive's idle ticks.
  void start();

  QVariant update() const;
  const std::optional<records::Release>& updateRecord() const { return update_; }
  bool checkingUpdate() const { return checking_; }
  QString updateCheckMessage() const { return message_; }
  static QString appVersion();
  QString releaseHost() const { return options_.releaseHost; }
  const UpdateStatus& updateStatus() const { return status_; }

  // An unforced check runs only when a day has passed since the last one
  // started.
  static bool due(const std::optional<QDateTime>& last, const QDateTime& now);
  // The feed's host: that of OLTO_DRIVE_UPDATE_URL when set, as the program
  // reads it, else the built-in one.
  static QString releaseHostFrom(const QString& updateUrl);

  // The user's actions are virtual: the screens' tests give a check that
  // records them instead.
  Q_INVOKABLE virtual void checkForUpdate(bool force);
  Q_INVOKABLE virtual void openUpdate();
  Q_INVOKABLE virtual void dismissUpdate();

 signals:
  void updateChanged();
  void checkingUpdateChanged();
  void updateCheckMessageChanged();
  void updateStatusChanged();

 protected:
  void setUpdate(std::optional<records::Release> update);
  void setChecking(bool checking);
  void setMessage(const QString& message);

 private:
  void finish(bool force, const std::optional<records::Release>& release);
  // Words the status again; each setter calls it before it signals.
  void updateStatusLine();

  CommandSession& session_;
  DriveModel& drive_;
  ReleaseCheckOptions options_;
  std::optional<records::Release> update_;
  bool checking_ = false;
  QString message_;
  UpdateStatus status_;
};

}  // namespace olto_app
