/*
 * Runs the `release` command when a check is due or forced, and turns the answer into an offered
 * update, a message and a status line made from both. start() checks at once and then on each idle
 * tick, where due() holds back the ticks that come too early. The last check's time and the
 * skipped version are kept in the drive model's settings. The update, the checking flag and the
 * message change through their setters, which refresh the status line before emitting their own
 * signal.
 */
#include "model/release_check.hpp"

#include <QPointer>

#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"
#include "model/support/https_address.hpp"

namespace olto_app {

namespace {

// Both names are keys of stored settings: renaming one would lose the value saved under the old
// name.
const QString kLastCheckKey = QStringLiteral("lastUpdateCheck");
const QString kSkippedVersionKey = QStringLiteral("skippedUpdateVersion");
const QString kDefaultReleaseHost = QStringLiteral("releases.quenlatch.com");

}  // namespace

ReleaseCheck::ReleaseCheck(CommandSession& session, DriveModel& drive, ReleaseCheckOptions options, QObject* parent)
    : QObject(parent), session_(session), drive_(drive), options_(std::move(options)) {
  if (options_.releaseHost.isEmpty()) {
    options_.releaseHost = kDefaultReleaseHost;
  }
  // Comes after the host is settled, since the status line is made from it.
  updateStatusLine();
}

void ReleaseCheck::start() {
  checkForUpdate(false);
  connect(&drive_, &DriveModel::idleTick, this, [this] { checkForUpdate(false); });
}

QVariant ReleaseCheck::update() const {
  if (!update_) {
    return {};
  }
  return QVariantMap{{QStringLiteral("current"), QString::fromStdString(update_->current)},
                     {QStringLiteral("latest"), QString::fromStdString(update_->latest)},
                     {QStringLiteral("update_available"), update_->update_available},
                     {QStringLiteral("notes"), QString::fromStdString(update_->notes)},
                     {QStringLiteral("url"), QString::fromStdString(update_->url)}};
}

QString ReleaseCheck::appVersion() { return QStringLiteral(OLTO_APP_VERSION); }

// A check exactly `kInterval` old is not due yet; without an earlier check one is due at once.
bool ReleaseCheck::due(const std::optional<QDateTime>& last, const QDateTime& now) {
  if (!last) {
    return true;
  }
  return last->msecsTo(now) > std::chrono::milliseconds(kInterval).count();
}

// Keeps the host alone, without port or path. Text in which QUrl finds no host, such as an address
// without its scheme, gives the default.
QString ReleaseCheck::releaseHostFrom(const QString& updateUrl) {
  const QString host = QUrl(updateUrl).host();
  return host.isEmpty() ? kDefaultReleaseHost : host;
}

void ReleaseCheck::checkForUpdate(bool force) {
  // One check runs at a time: even a forced one is dropped while another is under way.
  if (checking_) {
    return;
  }
  QSettings& settings = drive_.settings();
  const QVariant stored = settings.value(kLastCheckKey);
  std::optional<QDateTime> last;
  // The exact type is required because toDateTime() would also convert text. Any other stored
  // value counts as no earlier check.
  if (stored.metaType() == QMetaType::fromType<QDateTime>() && stored.toDateTime().isValid()) {
    last = stored.toDateTime();
  }
  const QDateTime now = options_.now();
  // A last check ahead of the clock (set back since) took place now: the day
  // counts from here, so the check neither runs again nor waits for ever.
  if (last && *last > now) {
    last = now;
    settings.setValue(kLastCheckKey, now);
  }
  if (!force && !due(last, now)) {
    return;
  }
  setChecking(true);
  // A background check leaves the earlier message standing until its answer is in.
  if (force) {
    setMessage({});
  }
  // A check that fails still counts as the last one.
  settings.setValue(kLastCheckKey, now);
  session_.run({QStringLiteral("release")}, this, [this, force](const bridge::CommandOutcome& outcome) {
    std::optional<records::Release> release;
    if (outcome.succeeded) {
      if (auto decoded = records::decodeRelease(outcome.output.toStdString())) {
        release = std::move(*decoded);
      }
    }
    finish(force, release);
  });
}

// A failed background check stays silent and keeps the update and message already shown. Both
// exits must clear the checking flag, or checkForUpdate() would return early from then on.
void ReleaseCheck::finish(bool force, const std::optional<records::Release>& release) {
  if (!release) {
    if (force) {
      setMessage(QStringLiteral("Couldn't check ") + options_.releaseHost + QStringLiteral(" right now"));
      session_.show(QStringLiteral("Couldn't check for updates right now"), true);
    }
    setChecking(false);
    return;
  }
  QString message;
  if (release->update_available) {
    const bool skipped = drive_.settings().value(kSkippedVersionKey).toString() == QString::fromStdString(release->latest);
    // With 2.4.0 skipped, a background check that finds 2.4.0 offers nothing, a forced one offers
    // it again, and 2.5.0 is offered either way.
    setUpdate(skipped && !force ? std::nullopt : release);
    message = QStringLiteral("Olto Drive ") + QString::fromStdString(release->latest) + QStringLiteral(" is available");
  } else {
    setUpdate(std::nullopt);
    const QString shown = release->current.empty() ? QStringLiteral("latest") : QStringLiteral("v") + QString::fromStdString(release->current);
    message = QStringLiteral("You're up to date (") + shown + QStringLiteral(")");
  }
  setMessage(message);
  if (force) {
    session_.show(message, false);
  }
  setChecking(false);
}

void ReleaseCheck::openUpdate() {
  const auto address = httpsAddress(update_ ? QString::fromStdString(update_->url) : QString());
  if (address && options_.openUrl) {
    const QString shown = address->toString();
    // The session is held through a QPointer, as the callback may run after it is gone; then
    // nothing is copied.
    options_.openUrl(*address, [session = QPointer<CommandSession>(&session_), shown] {
      if (session) {
        session->copyString(shown, QStringLiteral("No browser opened ") + shown +
                                       QStringLiteral(". Its address is copied: paste it into a browser"),
                            true);
      }
    });
  }
}

// Dismissing an update remembers its version as skipped. Without one, the remembered skip is
// removed, so background checks can offer that version again.
void ReleaseCheck::dismissUpdate() {
  if (update_) {
    drive_.settings().setValue(kSkippedVersionKey, QString::fromStdString(update_->latest));
  } else {
    drive_.settings().remove(kSkippedVersionKey);
  }
  setUpdate(std::nullopt);
}

// Emits without comparing, unlike the two setters below, so updateChanged can also come when
// nothing differs.
void ReleaseCheck::setUpdate(std::optional<records::Release> update) {
  update_ = std::move(update);
  updateStatusLine();
  emit updateChanged();
}

void ReleaseCheck::setChecking(bool checking) {
  if (checking_ != checking) {
    checking_ = checking;
    updateStatusLine();
    emit checkingUpdateChanged();
  }
}

void ReleaseCheck::setMessage(const QString& message) {
  if (message_ != message) {
    message_ = message;
    updateStatusLine();
    emit updateCheckMessageChanged();
  }
}

void ReleaseCheck::updateStatusLine() {
  UpdateStatus status = presentUpdateStatus(update_, checking_, message_, options_.releaseHost);
  // Compared first, as one finished check passes here several times and may present the same
  // status again.
  if (status != status_) {
    status_ = std::move(status);
    emit updateStatusChanged();
  }
}

}  // namespace olto_app
