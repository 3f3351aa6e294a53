/*
 * Keeps two separate sets of secrets: the workspace's recovery status with a newly made key, and
 * the credential or unreadable output of a backup. Program answers are decoded here, stored
 * through the setters, which emit the change signals, and reported through the session. A change
 * of workspace or active box forgets the status and the shown key but leaves the backup's
 * credential alone. What the card says of the key is worked out again whenever the status or the
 * drive's overview changes.
 */
#include "model/account/recovery_model.hpp"

#include <QFileInfo>

#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"
#include "model/support/qt_text.hpp"
#include "records/sync_reply.hpp"
#include "text/secret_masks.hpp"

namespace olto_app {

namespace {

// No response gives an invalid QVariant, while a response gives a map holding only the values it
// has. A missing value therefore has no entry, which differs from an entry with empty text.
QVariant responseVariant(const std::optional<records::RecoveryShowResponse>& response) {
  if (!response) {
    return {};
  }
  QVariantMap map;
  const auto put = [&map](const char* key, const std::optional<std::string>& value) {
    if (value) map.insert(QString::fromLatin1(key), QString::fromStdString(*value));
  };
  if (response->configured) map.insert(QStringLiteral("configured"), *response->configured);
  put("workspace_id", response->workspace_id);
  put("kdf", response->kdf);
  put("fingerprint", response->fingerprint);
  put("key_id", response->key_id);
  put("envelope_path", response->envelope_path);
  put("note", response->note);
  put("recovery_key", response->recovery_key);
  put("mnemonic_24_words", response->mnemonic_24_words);
  put("warning", response->warning);
  return map;
}

// The chosen file's path; a panel's answer that is no local file is none.
QString localPath(const QUrl& file) { return file.isLocalFile() ? file.toLocalFile() : QString(); }

}  // namespace

RecoveryModel::RecoveryModel(CommandSession& session, DriveModel& drive, SecretServices services, QObject* parent)
    : QObject(parent), session_(session), drive_(drive), services_(std::move(services)) {
  // The status and a shown key belong to the workspace they were read for.
  connect(&drive_, &DriveModel::workspacePathChanged, this, &RecoveryModel::forgetWorkspaceState);
  connect(&drive_, &DriveModel::activeBoxIdChanged, this, &RecoveryModel::forgetWorkspaceState);
  connect(&drive_, &DriveModel::overviewChanged, this, &RecoveryModel::updateKeyPresentation);
  // The first presentation is worked out here, since the overview may already be loaded and no
  // signal would then announce it.
  updateKeyPresentation();
}

QVariant RecoveryModel::recoveryStatus() const { return responseVariant(status_); }
QVariant RecoveryModel::revealedRecovery() const { return responseVariant(revealed_); }

QString RecoveryModel::revealedKey() const {
  return revealed_ && revealed_->recovery_key ? qText(*revealed_->recovery_key) : QString();
}

// The phrase is looked up apart from the key, because a partly read answer can hold the key
// without it.
QString RecoveryModel::revealedPhrase() const {
  return revealed_ && revealed_->mnemonic_24_words ? qText(*revealed_->mnemonic_24_words) : QString();
}
QString RecoveryModel::recoveryKeyMask() { return QString::fromStdString(text::recoveryKeyMask()); }
QString RecoveryModel::recoveryPhraseMask() { return QString::fromStdString(text::recoveryPhraseMask()); }

// Reads the status without making a key, and a failed or unreadable answer changes nothing and
// shows no message. The workspace and the key count are noted before the command runs and compared
// when it answers. If the count was 0 at the start and a key is made meanwhile, it is 1 by then,
// so the old status cannot replace the newer one.
void RecoveryModel::loadRecoveryStatus() {
  const QString workspace = drive_.workspacePath();
  const quint64 keysMade = keysMade_;
  session_.run(drive_.base() + QStringList{QStringLiteral("recovery"), QStringLiteral("show")}, this,
               [this, workspace, keysMade](const bridge::CommandOutcome& outcome) {
                 if (!outcome.succeeded || workspace != drive_.workspacePath() || keysMade != keysMade_) {
                   return;
                 }
                 if (auto status = records::decodeRecoveryShowResponse(outcome.output.toStdString())) {
                   setStatus(std::move(*status));
                 }
               });
}

void RecoveryModel::revealRecoveryKey() {
  session_.perform(
      QStringLiteral("Generating recovery key…"),
      drive_.base() + QStringList{QStringLiteral("recovery"), QStringLiteral("show"), QStringLiteral("--reveal")}, this,
      [this](const bridge::CommandOutcome& outcome) {
        // The drive is refreshed after a failure as well as after a success.
        revealed(outcome);
        drive_.refresh();
      });
}

void RecoveryModel::revealed(const bridge::CommandOutcome& outcome) {
  if (!outcome.succeeded) {
    session_.show(CommandSession::friendly(outcome.error), true);
    return;
  }
  // Counted before decoding, because an answer that cannot be read still means a new key exists
  // and makes any status read begun earlier stale.
  ++keysMade_;
  const std::string output = outcome.output.toStdString();
  if (auto response = records::decodeRecoveryShowResponse(output)) {
    // The shown key takes a copy and the status takes the original, so this order matters: after
    // the move the response has nothing left to copy.
    setRevealed(*response);
    setStatus(std::move(*response));
    session_.show(QStringLiteral("Zero-knowledge recovery key ready — store it safely in 1Password or offline"), false);
    return;
  }
  // The program printed its new key and then replaced the saved envelope:
  // the earlier key no longer opens it. Whatever of the new key can be read
  // is shown, and the user is told plainly.
  records::RecoveryShowResponse salvaged;
  salvaged.recovery_key = records::textMemberLeniently(output, "recovery_key");
  salvaged.mnemonic_24_words = records::textMemberLeniently(output, "mnemonic_24_words");
  salvaged.workspace_id = records::textMemberLeniently(output, "workspace_id");
  const bool readable = salvaged.recovery_key.has_value();
  if (readable) {
    salvaged.configured = true;
    setRevealed(std::move(salvaged));
  }
  // Kept as its own property and not as a session message, so it stays until dismissRevealFailure
  // clears it. The closing advice depends on whether the key itself could be read.
  setRevealFailure(
      QStringLiteral("A new recovery key was made, but Olto Drive couldn't read the program's answer in full. "
                     "Your earlier recovery key no longer works. ") +
      (readable ? QStringLiteral("Save the new key shown in the recovery card now.")
                : QStringLiteral("Generate another key and save it before you rely on recovery.")));
}

void RecoveryModel::clearRevealedRecovery() { setRevealed(std::nullopt); }

void RecoveryModel::dismissRevealFailure() { setRevealFailure({}); }

void RecoveryModel::setRevealFailure(const QString& failure) {
  if (revealFailure_ != failure) {
    revealFailure_ = failure;
    emit revealFailureChanged();
  }
}

QString RecoveryModel::recoveryKeyFileText() const {
  if (!revealed_ || !revealed_->recovery_key) {
    return {};
  }
  return QString::fromStdString(records::recoveryKeyFileText(*revealed_, drive_.workspacePath().toStdString()));
}

void RecoveryModel::copySecret(const QString& text, const QString& label) {
  // Never through the model's plain copy: a secret carries its hint and
  // is cleared again.
  if (services_.copySecret) {
    services_.copySecret(text);
  }
  session_.show(label, false);
}

void RecoveryModel::copyRecoveryKey() {
  if (lastRecoveryKey_) {
    copySecret(*lastRecoveryKey_, QStringLiteral("Archive recovery credential copied to clipboard"));
  }
}

void RecoveryModel::exportRecoveryKeyFile(const QUrl& file) {
  if (lastRecoveryKey_) {
    // exportTextSecretFile writes the text unchanged, so the line end is added here.
    exportTextSecretFile(*lastRecoveryKey_ + u'\n', file);
  }
}

void RecoveryModel::copyUnreadableReceipt() {
  if (!unreadableReceipt_.isEmpty()) {
    copySecret(unreadableReceipt_, QStringLiteral("Backup output copied to clipboard"));
  }
}

// The credential, the backup's name and the unreadable output share one signal, so all three are
// cleared before it goes out.
void RecoveryModel::clearRecoveryKey() {
  lastRecoveryKey_.reset();
  lastBackupFilename_.reset();
  unreadableReceipt_.clear();
  emit lastRecoveryKeyChanged();
}

QString RecoveryModel::credentialMask(const QString& credential) const {
  return QString::fromStdString(text::credentialMask(credential.toStdString()));
}

// The first ten characters of an ISO date and time are the date: "2026-12-15T23:00:00Z" gives
// "2026-12-15". The date follows UTC, so at 01:00 on 16 December in a zone two hours ahead the
// name still says the 15th.
QString RecoveryModel::suggestedFileName(const QString& prefix, const QString& extension) const {
  return prefix + u'-' + services_.now().toUTC().toString(Qt::ISODate).left(10) + u'.' + extension;
}

void RecoveryModel::exportTextSecretFile(const QString& text, const QUrl& file) {
  const QString path = localPath(file);
  if (path.isEmpty() || !services_.saveSecret) {
    return;
  }
  // saveSecret returns a value only on failure, so an empty result means the file was written.
  if (const auto error = services_.saveSecret(path, text.toUtf8())) {
    session_.show(CommandSession::friendly(*error), true);
    return;
  }
  session_.show(QStringLiteral("Saved key (0600) to ") + QFileInfo(path).fileName(), false);
}

void RecoveryModel::saveBackup(const QUrl& file) {
  const QString path = localPath(file);
  if (path.isEmpty()) {
    return;
  }
  // The messages name the file without its folder, and the name is captured now because the answer
  // comes later.
  const QString name = QFileInfo(path).fileName();
  session_.perform(QStringLiteral("Saving backup…"), drive_.base() + QStringList{QStringLiteral("backup"), path}, this,
                   [this, name](const bridge::CommandOutcome& outcome) {
                     backupFinished(name, outcome);
                     drive_.refresh();
                   });
}

// Ends in one of four ways: the command's error, a receipt that cannot be read, a backup without a
// credential, or one whose credential is stored for the user to save.
void RecoveryModel::backupFinished(const QString& name, const bridge::CommandOutcome& outcome) {
  if (!outcome.succeeded) {
    session_.show(CommandSession::friendly(outcome.error), true);
    return;
  }
  const auto receipt = records::decodeBackupEnvelope(outcome.output.toStdString());
  if (!receipt) {
    // The archive was written, but a credential in this output would be lost
    // with it: keep the output for the user instead of calling it a success.
    unreadableReceipt_ = QString::fromUtf8(outcome.output);
    emit lastRecoveryKeyChanged();
    session_.show(
        QStringLiteral("Backup written to ") + name +
            QStringLiteral(", but its receipt could not be read: copy its output to keep the archive credential"),
        true);
    return;
  }
  const std::optional<std::string>& credential = receipt->data.recovery_credential;
  // A missing credential and an empty one are treated alike: there is nothing to keep, so the
  // message doesn't ask the user to save one.
  if (!credential || credential->empty()) {
    session_.show(QStringLiteral("Backup saved to ") + name, false);
    return;
  }
  setArchiveCredential(QString::fromStdString(*credential), name);
  session_.show(
      QStringLiteral("Backup saved to ") + name + QStringLiteral(" — save your archive credential in Settings"), false);
}

void RecoveryModel::setArchiveCredential(const QString& credential, const QString& backupName) {
  lastRecoveryKey_ = credential;
  lastBackupFilename_ = backupName;
  emit lastRecoveryKeyChanged();
}

void RecoveryModel::exportDoctorBundle(const QUrl& file) {
  const QString path = localPath(file);
  if (path.isEmpty()) {
    return;
  }
  // The answer changes no state in this model, so a success message is passed in place of a
  // callback and the drive is not refreshed.
  session_.perform(QStringLiteral("Exporting diagnostics…"),
                   drive_.base() + QStringList{QStringLiteral("doctor"), QStringLiteral("--bundle"), path},
                   QStringLiteral("Redacted diagnostics saved to ") + QFileInfo(path).fileName());
}

void RecoveryModel::setStatus(std::optional<records::RecoveryShowResponse> status) {
  status_ = std::move(status);
  // Updated before the signal, so a listener that reads keyPresentation on recoveryStatusChanged
  // finds it in step with the new status.
  updateKeyPresentation();
  emit recoveryStatusChanged();
}

void RecoveryModel::updateKeyPresentation() {
  const std::optional<records::Overview>& overview = drive_.overviewRecord();
  // Without an overview the presentation rests on the status alone, and with neither it is what
  // presentRecoveryKey gives for two empty values. The comparison below keeps an overview that
  // changes nothing about the key from emitting a signal.
  RecoveryKeyPresentation shown = presentRecoveryKey(overview ? overview->recovery : std::nullopt, status_);
  if (shown != keyPresentation_) {
    keyPresentation_ = std::move(shown);
    emit keyPresentationChanged();
  }
}

void RecoveryModel::setRevealed(std::optional<records::RecoveryShowResponse> revealed) {
  revealed_ = std::move(revealed);
  emit revealedRecoveryChanged();
}

void RecoveryModel::forgetWorkspaceState() {
  // Clearing the status also works out the presentation again, now from the overview alone.
  setStatus(std::nullopt);
  setRevealed(std::nullopt);
}

}  // namespace olto_app
