/*
 * Turns one overview record into the finished texts and flags of the settings page.
 * presentSettings starts from a default result and passes it through one helper per section, each
 * filling its own members, so a section whose record is absent keeps its defaults. The caller
 * gives the current time, and the helpers that word a time measure from it.
 */
#include "model/settings/settings_presentation.hpp"

#include <QStringList>

#include "model/support/first_graphemes.hpp"
#include "model/support/qt_text.hpp"
#include "text/display_numbers.hpp"
#include "text/relative_time.hpp"

namespace olto_app {

namespace {

// The clock handed over returns the fixed `now`, so the times on one page are all measured from
// the same moment.
QString relativeStamp(const std::string& stamp, text::TimePoint now) {
  return qText(text::relativeISO8601(stamp, [now] { return now; }));
}

// Seconds since 1970 in words; empty for a moment no date stands for.
QString relativeSeconds(double seconds, text::TimePoint now) {
  // A time that cannot be worded becomes empty text, which presentSpeed relies on to leave out its
  // line.
  return qText(text::relativeUnixTime(seconds, now).value_or(std::string()));
}

QString textOrEmpty(const std::optional<std::string>& text) { return text ? qText(*text) : QString(); }

void presentProfile(const records::Profile& profile, text::TimePoint now, SettingsPresentation& shown) {
  shown.hasProfile = true;
  // From the email when there is one, even an empty one; else the name.
  const QString first = firstGraphemes(qText(profile.email ? *profile.email : profile.display_name), 1);
  // Without an email the name "mia" gives "M"; an empty email gives "Q" even when there is a name.
  shown.avatarLetter = first.isEmpty() ? QStringLiteral("Q") : first.toUpper();
  // The order is the reverse of the letter's: the display name comes before the email.
  shown.accountName = !profile.display_name.empty() ? qText(profile.display_name)
                      : profile.email                ? qText(*profile.email)
                                                     : QStringLiteral("Quenlatch Account");
  QStringList details;
  // Empty parts are left out before joining, so no separator stands alone at either end.
  for (const std::optional<std::string>& part : {profile.email, std::optional(profile.organization)}) {
    if (part && !part->empty()) {
      details.append(qText(*part));
    }
  }
  shown.accountDetail = details.join(QStringLiteral(" · "));
  if (!profile.expires_at.empty()) {
    shown.accountExpiry = QStringLiteral("Session expires ") + relativeStamp(profile.expires_at, now);
  }
}

void presentWorkspace(const records::WorkspaceStatus& workspace, SettingsPresentation& shown) {
  shown.hasWorkspace = true;
  shown.keyCustody = qText(workspace.keyCustodyDisplayName());
  shown.workspaceId = textOrEmpty(workspace.workspace_id);
  // Revision numbers arrive as text, so the singular is chosen by comparing with exactly "1": head
  // "7" and count "12" give "rev 7 · 12 total revisions".
  shown.localHistory = QStringLiteral("rev ") + qText(workspace.head_revision) + QStringLiteral(" · ") +
                       qText(workspace.revision_count) +
                       (workspace.revision_count == "1" ? QStringLiteral(" total revision")
                                                        : QStringLiteral(" total revisions"));
}

void presentHosted(const records::HostedOverview& hosted, text::TimePoint now, SettingsPresentation& shown) {
  shown.hostedConnected = true;
  // A count of 3 reads "3 queued offline"; an absent, zero or negative count reads "Connected".
  const std::optional<std::int64_t> pending = hosted.pending_offline_commits;
  shown.hostedQueued = pending && *pending >= 1;
  shown.hostedState =
      shown.hostedQueued ? QString::number(*pending) + QStringLiteral(" queued offline") : QStringLiteral("Connected");
  shown.hostedDriveId = textOrEmpty(hosted.drive_id);
  shown.hostedEndpoint = textOrEmpty(hosted.edge_url);
  if (hosted.remote_revision) {
    shown.hostedRevision = QStringLiteral("rev ") + QString::number(*hosted.remote_revision);
  }
  // Zero counts as no sync yet and leaves the text empty, rather than being worded as a moment in
  // 1970.
  if (hosted.last_sync_at && *hosted.last_sync_at != 0) {
    shown.hostedLastSynced = relativeSeconds(static_cast<double>(*hosted.last_sync_at), now);
  }
}

void presentCloud(const records::CloudStatus& cloud, text::TimePoint now, SettingsPresentation& shown) {
  // Snapshot details need a live connection: a snapshot in a disconnected record is ignored.
  // Connected with head revision 4 and a creation time reads "rev 4 · " and then its age; without
  // a revision, "Connected" takes the place of "rev 4".
  if (cloud.connected && cloud.snapshot) {
    const records::CloudSnapshot& snapshot = *cloud.snapshot;
    shown.cloudStatus = snapshot.head_revision ? QStringLiteral("rev ") + QString::number(*snapshot.head_revision)
                                               : QStringLiteral("Connected");
    if (snapshot.created_at) {
      shown.cloudStatus += QStringLiteral(" · ") + relativeStamp(*snapshot.created_at, now);
    }
    shown.cloudSnapshot = true;
  } else {
    shown.cloudStatus = cloud.connected           ? QStringLiteral("Connected")
                        : cloud.credentials_saved ? QStringLiteral("Ready")
                                                  : QStringLiteral("Not configured");
  }
  // The tint goes by connection first and saved credentials second, whether or not there is a
  // snapshot, so it stays "live" while the status text shows a revision.
  shown.cloudTint = cloud.connected           ? QStringLiteral("live")
                    : cloud.credentials_saved ? QStringLiteral("accent")
                                              : QStringLiteral("muted");
  // An error that comes with a working connection is not passed on.
  if (!cloud.connected) {
    shown.cloudError = textOrEmpty(cloud.error);
  }
}

void presentStorage(const records::Overview& overview, SettingsPresentation& shown) {
  // Missing usage counts as zero bytes and zero files, so the section still shows the free space.
  const double used = overview.usage ? overview.usage->storage_bytes : 0;
  const double files = overview.usage ? overview.usage->files : 0;
  const double free = overview.disk.available_bytes;
  // The share is of used plus free space, not of the whole disk: 30 used and 70 free give 0.3,
  // whatever other data fills the disk. The test keeps 0 / 0 from yielding NaN.
  shown.storageFraction = used + free > 0 ? used / (used + free) : 0;
  shown.storageUsed = qText(text::byteText(used)) + QStringLiteral(" used");
  shown.storageFiles = qText(text::fileCountText(files));
  shown.storageFree = qText(text::byteText(free)) + QStringLiteral(" free on this computer");
}

void presentSpeed(const records::Speed& speed, text::TimePoint now, SettingsPresentation& shown) {
  shown.hasSpeed = true;
  shown.speedFigures = QStringLiteral("↑ ") + qText(text::countText(speed.write_mb_per_second)) +
                       QStringLiteral(" MB/s  ↓ ") + qText(text::countText(speed.read_mb_per_second)) +
                       QStringLiteral(" MB/s  ·  ") + qText(text::countText(speed.small_files_per_second)) +
                       QStringLiteral(" files/s");
  // The figures above stay even when the moment has no wording. An unset `native` counts as
  // measured on the folder.
  if (const QString when = relativeSeconds(speed.measured_at, now); !when.isEmpty()) {
    shown.speedMeasured = QStringLiteral("Measured ") + when +
                          (speed.native.value_or(false) ? QStringLiteral(" through native mount")
                                                        : QStringLiteral(" on folder"));
  }
}

}  // namespace

// With no overview the defaults come back and hasOverview stays false. Once there is one, the
// cloud and storage sections are filled unconditionally; the others depend on their records.
SettingsPresentation presentSettings(const std::optional<records::Overview>& overview, text::TimePoint now) {
  SettingsPresentation shown;
  if (!overview) {
    return shown;
  }
  shown.hasOverview = true;
  shown.workspaceExists = overview->workspace_exists;
  shown.workspaceOpen = overview->workspace_exists && overview->authorized;
  // Both are required: a profile still in the record after signing out is not shown.
  if (overview->account.signed_in && overview->account.profile) {
    presentProfile(*overview->account.profile, now, shown);
  }
  if (overview->workspace) {
    presentWorkspace(*overview->workspace, shown);
  }
  // A hosted record that is present but not connected leaves the hosted members at their defaults,
  // its queued count included.
  if (overview->hosted && overview->hosted->connected) {
    presentHosted(*overview->hosted, now, shown);
  }
  presentCloud(overview->cloud, now, shown);
  presentStorage(*overview, shown);
  if (overview->speed) {
    presentSpeed(*overview->speed, now, shown);
  }
  return shown;
}

}  // namespace olto_app
