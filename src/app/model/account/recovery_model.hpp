#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include "bridge/command_runner.hpp"
#include "model/settings/recovery_key_presentation.hpp"
#include "records/secret_replies.hpp"

namespace olto_app {

class CommandSession;
class DriveModel;

struct SecretServices {
  // Puts a secret on the clipboard, marked for password managers and
  // cleared after a while.
  std::function<void(const QString&)> copySecret;
  // Writes a file only its owner can read; the error text on failure.
  std::function<std::optional<QString>(const QString& path, const QByteArray& content)> saveSecret;
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
};

// The workspace's recovery key (its status, a new key revealed once) and the
// archive credential of the last portable backup, with the actions that copy
// and save them; also the backup and the diagnostics export that the same
// settings card runs. The secrets live in memory only, and in the files the
// user chooses.
class RecoveryModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant recoveryStatus READ recoveryStatus NOTIFY recoveryStatusChanged FINAL)
  Q_PROPERTY(QVariant revealedRecovery READ revealedRecovery NOTIFY revealedRecoveryChanged FINAL)
  // The key just made and its phrase, as the recovery card shows them;
  // empty when none is shown.
  Q_PROPERTY(QString revealedKey READ revealedKey NOTIFY revealedRecoveryChanged FINAL)
  Q_PROPERTY(QString revealedPhrase READ revealedPhrase NOTIFY revealedRecoveryChanged FINAL)
  // What the recovery card says of the key, from the status and the overview.
  Q_PROPERTY(olto_app::RecoveryKeyPresentation keyPresentation READ keyPresentation NOTIFY keyPresentationChanged
                 FINAL)
  // A failure the user must read before going on: the program made a new key
  // but its answer could not be read.
  Q_PROPERTY(QString revealFailure READ revealFailure NOTIFY revealFailureChanged FINAL)
  Q_PROPERTY(QString lastRecoveryKey READ lastRecoveryKey NOTIFY lastRecoveryKeyChanged FINAL)
  Q_PROPERTY(QString lastBackupFilename READ lastBackupFilename NOTIFY lastRecoveryKeyChanged FINAL)
  // What a backup printed when its receipt could not be read: it may hold
  // the archive's credential, so it stays until the user clears it.
  Q_PROPERTY(QString unreadableReceipt READ unreadableReceipt NOTIFY lastRecoveryKeyChanged FINAL)
  Q_PROPERTY(QString recoveryKeyMask READ recoveryKeyMask CONSTANT FINAL)
  Q_PROPERTY(QString recoveryPhraseMask READ recoveryPhraseMask CONSTANT FINAL)

 public:
  RecoveryModel(CommandSession& session, DriveModel& drive, SecretServices services, QObject* parent = nullptr);

  QVariant recoveryStatus() const;
  QVariant revealedRecovery() const;
  const std::optional<records::RecoveryShowResponse>& revealedRecord() const { return revealed_; }
  QString revealedKey() const;
  QString revealedPhrase() const;
  const RecoveryKeyPresentation& keyPresentation() const { return keyPresentation_; }
  QString revealFailure() const { return revealFailure_; }
  QString lastRecoveryKey() const { return lastRecoveryKey_.value_or(QString()); }
  QString lastBackupFilename() const { return lastBackupFilename_.value_or(QString()); }
  QString unreadableReceipt() const { return unreadableReceipt_; }
  static QString recoveryKeyMask();
  static QString recoveryPhraseMask();

  // The actions that run the program or reach the desktop are virtual: the
  // screens' tests give a model that records them instead.
  Q_INVOKABLE virtual void loadRecoveryStatus();
  // Every call makes a new key; screens ask the user first.
  Q_INVOKABLE virtual void revealRecoveryKey();
  Q_INVOKABLE void clearRevealedRecovery();
  Q_INVOKABLE void dismissRevealFailure();
  // The revealed key's file text: key, workspace and phrase.
  Q_INVOKABLE QString recoveryKeyFileText() const;

  Q_INVOKABLE virtual void copySecret(const QString& text, const QString& label);
  Q_INVOKABLE void copyRecoveryKey();
  Q_INVOKABLE void copyUnreadableReceipt();
  Q_INVOKABLE void exportRecoveryKeyFile(const QUrl& file);
  Q_INVOKABLE void clearRecoveryKey();
  Q_INVOKABLE QString credentialMask(const QString& credential) const;

  // The file name a save panel suggests: the prefix, today's date in UTC
  // and the extension ("OltoDrive-BackupKey-2026-12-15.txt").
  Q_INVOKABLE QString suggestedFileName(const QString& prefix, const QString& extension) const;
  // Saves `text` as it is, owner-only.
  Q_INVOKABLE virtual void exportTextSecretFile(const QString& text, const QUrl& file);

  Q_INVOKABLE virtual void saveBackup(const QUrl& file);
  Q_INVOKABLE virtual void exportDoctorBundle(const QUrl& file);

 signals:
  void recoveryStatusChanged();
  void revealedRecoveryChanged();
  void keyPresentationChanged();
  void revealFailureChanged();
  void lastRecoveryKeyChanged();

 protected:
  void setStatus(std::optional<records::RecoveryShowResponse> status);
  void setRevealed(std::optional<records::RecoveryShowResponse> revealed);
  void setRevealFailure(const QString& failure);
  // The last backup's archive credential and the file it went to.
  void setArchiveCredential(const QString& credential, const QString& backupName);

 private:
  void revealed(const bridge::CommandOutcome& outcome);
  void backupFinished(const QString& name, const bridge::CommandOutcome& outcome);
  void updateKeyPresentation();
  void forgetWorkspaceState();

  CommandSession& session_;
  DriveModel& drive_;
  SecretServices services_;
  std::optional<records::RecoveryShowResponse> status_;
  std::optional<records::RecoveryShowResponse> revealed_;
  // Counts the keys made here: a status read before the newest one is stale.
  quint64 keysMade_ = 0;
  RecoveryKeyPresentation keyPresentation_;
  QString revealFailure_;
  std::optional<QString> lastRecoveryKey_;
  std::optional<QString> lastBackupFilename_;
  QString unreadableReceipt_;
};

}  // namespace olto_app
