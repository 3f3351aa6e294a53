/*
 * Turns one snapshot of the drive's state into the texts, tints, counts and flags the drive screen
 * shows. presentDrive starts from a default presentation and hands it to helpers that each fill in
 * their own fields; nothing is kept between calls. The screen state, the profile chip and a few
 * figures can be worked out without an overview, so they come first. The rest is read from the
 * overview and keeps its defaults when there is none.
 */
#include "model/drive/drive_presentation.hpp"

#include <algorithm>

#include <QStringList>

#include "model/conflicts/conflict_variant.hpp"
#include "model/drive/drive_button.hpp"
#include "model/support/first_graphemes.hpp"
#include "model/support/qt_text.hpp"
#include "text/display_numbers.hpp"

namespace olto_app {

namespace {

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

// "deep_research-kit" reads "Deep Research Kit".
QString capitalisedWords(const std::string& text) {
  QString words = qText(text);
  words.replace(u'-', u' ').replace(u'_', u' ');
  QStringList parts = words.split(u' ');
  for (QString& part : parts) {
    // Doubled separators leave empty parts, which the join keeps as extra spaces. The rest of each
    // word is lowered, so "MCP-tools" reads "Mcp Tools".
    if (!part.isEmpty()) {
      part = part.left(1).toUpper() + part.mid(1).toLower();
    }
  }
  return parts.join(u' ');
}

QString screenState(const DriveState& state) {
  // A workspace under a passphrase with no daemon holding its keys gives
  // no overview at all: it is locked, not unreadable.
  if (!state.overview) {
    // The lock is asked about first because a locked workspace may also count as loaded, and would
    // then read as unreadable.
    return state.locked ? QStringLiteral("locked") : state.loaded ? QStringLiteral("unreadable")
                                                                  : QStringLiteral("loading");
  }
  // A workspace the app's setup could not finish is set up again, never unlocked.
  if (!state.overview->workspace_exists || (state.setupUnfinished && !state.overview->authorized)) {
    return QStringLiteral("firstRun");
  }
  // This has to come after the first-run test: an unauthorized workspace with an unfinished setup
  // would otherwise ask for a passphrase that does not exist. A set lock also overrides an
  // overview that says authorized.
  if (!state.overview->authorized || state.locked) {
    return QStringLiteral("locked");
  }
  return QStringLiteral("ready");
}

void presentSync(const records::Overview& overview, DrivePresentation& shown) {
  // A connected hosted service decides the text alone; the cloud backup is looked at only without
  // one.
  if (overview.hosted && overview.hosted->connected) {
    // Only a known count of at least 1 shows a queue: 3 reads "3 Queued", while 0 or no count at
    // all reads "Cloud Synced".
    const std::optional<std::int64_t> pending = overview.hosted->pending_offline_commits;
    if (pending && *pending >= 1) {
      shown.syncText = QString::number(*pending) + QStringLiteral(" Queued");
      shown.syncTint = QStringLiteral("warn");
    } else {
      shown.syncText = QStringLiteral("Cloud Synced");
      shown.syncTint = QStringLiteral("live");
    }
  } else if (overview.cloud.connected) {
    shown.syncText = QStringLiteral("Backup Synced");
    shown.syncTint = QStringLiteral("live");
  } else {
    shown.syncText = QStringLiteral("Local Encrypted");
    shown.syncTint = QStringLiteral("accent");
  }
}

// The template's name as the overview's active box or the listed entry gives it.
QString templateLabel(const records::ActiveBoxOverview* box, const records::BoxEntry* entry) {
  // A given name beats any id, so the entry's name is taken before the active box's id is
  // considered. Names are shown as written; ids are turned into words first.
  if (box && nonEmpty(box->template_name)) {
    return qText(*box->template_name);
  }
  if (entry && nonEmpty(entry->template_name)) {
    return qText(*entry->template_name);
  }
  // Among the ids the listed entry comes before the active box, the reverse of the order for
  // names.
  if (entry && nonEmpty(entry->template_id)) {
    return capitalisedWords(*entry->template_id);
  }
  if (box && nonEmpty(box->template_id)) {
    return capitalisedWords(*box->template_id);
  }
  return {};
}

// A count from the overview's active box, else the length of the entry's list.
std::optional<std::int64_t> toolCount(const std::optional<std::int64_t>& counted,
                                      const std::optional<std::vector<std::string>>* listed) {
  // A count of 0 is an answer too and does not fall through to the list.
  if (counted) {
    return counted;
  }
  // The pointer is null when there is no entry, and the optional is empty when the entry has no
  // list. Both mean unknown, which leaves the part out of the chip, whereas an empty list counts
  // as 0.
  if (listed && *listed) {
    return static_cast<std::int64_t>((*listed)->size());
  }
  return std::nullopt;
}

void presentProfileChip(const DriveState& state, DrivePresentation& shown) {
  const records::ActiveBoxOverview* box =
      state.overview && state.overview->active_box ? &*state.overview->active_box : nullptr;
  // Points into the state's own box list, so it must not outlive this call's state.
  const records::BoxEntry* entry = activeBoxEntry(state.boxes, state.activeBoxId, state.workspacePath);
  QStringList parts;
  if (const QString label = templateLabel(box, entry); !label.isEmpty()) {
    parts.append(label);
  }
  const std::optional<std::int64_t> mcp =
      toolCount(box ? box->mcp_tool_count : std::nullopt, entry ? &entry->mcp_tools : nullptr);
  if (mcp) {
    parts.append(QString::number(*mcp) + QStringLiteral(" MCP"));
  }
  const std::optional<std::int64_t> cli =
      toolCount(box ? box->cli_tool_count : std::nullopt, entry ? &entry->cli_tools : nullptr);
  if (cli) {
    parts.append(*cli == 0 ? QStringLiteral("Zero Bloat") : QString::number(*cli) + QStringLiteral(" CLI"));
  }
  // A template "Deep Research Kit" with 3 MCP tools and 0 CLI tools gives "Deep Research Kit · 3
  // MCP · Zero Bloat".
  shown.profileChipText = parts.join(QStringLiteral(" · "));
  // An unknown count compares unequal to 0, so the flag is set only when the count is known to be
  // zero.
  shown.zeroBloat = cli == 0;
}

void presentAccount(const records::Account& account, DrivePresentation& shown) {
  shown.signedIn = account.signed_in;
  // Signed out, the letter, help and role keep their defaults.
  if (!account.signed_in) {
    return;
  }
  const QString helpSuffix = QStringLiteral("Open Settings");
  if (!account.profile) {
    shown.accountLetter = QStringLiteral("S");
    shown.accountHelp = QStringLiteral("Signed in · ") + helpSuffix;
    return;
  }
  const records::Profile& profile = *account.profile;
  // From the email when there is one, even an empty one; else the name.
  shown.accountLetter = firstGraphemes(qText(profile.email ? *profile.email : profile.display_name), 1).toUpper();
  QStringList parts;
  // The plain strings are wrapped in optionals so that all three fit one list, and missing and
  // empty parts are skipped alike. A name "Ana" without an email, in the organization "Lab", gives
  // "Ana · Lab · Open Settings".
  for (const std::optional<std::string>& part :
       {std::optional(profile.display_name), profile.email, std::optional(profile.organization)}) {
    if (nonEmpty(part)) {
      parts.append(qText(*part));
    }
  }
  shown.accountHelp = parts.isEmpty() ? QStringLiteral("Signed in · ") + helpSuffix
                                      : parts.join(QStringLiteral(" · ")) + QStringLiteral(" · ") + helpSuffix;
  if (!profile.role.empty()) {
    shown.accountRole = capitalisedWords(profile.role);
  }
}

void presentConflicts(const std::vector<records::Conflict>& conflicts, DrivePresentation& shown) {
  shown.conflictsTitle = plural(static_cast<qint64>(conflicts.size()), QStringLiteral("conflict")) +
                         QStringLiteral(" to review");
  for (const records::Conflict& conflict : conflicts) {
    QVariantMap map = conflictVariant(conflict);
    // Ten characters are the year, month and day of a timestamp in ISO form; the time of day is
    // dropped.
    map.insert(QStringLiteral("detail"), qText(conflict.actorDisplayName()) + QStringLiteral(" · ") +
                                             firstGraphemes(qText(conflict.created_at), 10));
    shown.conflicts.append(map);
  }
}

// The drive folder's line and buttons, and the footer's figures.
void presentDriveFolder(const DriveState& state, const records::Overview& overview, DrivePresentation& shown) {
  const records::MountInfo& mount = overview.mount;
  // A native mount is tested before a linked folder here and in the tint below, so text and tint
  // agree when both are set.
  shown.mountStateText = mount.native   ? QStringLiteral("Mounted")
                         : mount.linked ? QStringLiteral("Synced folder")
                                        : QStringLiteral("Not connected");
  shown.mountTint = mount.native   ? QStringLiteral("live")
                    : mount.linked ? QStringLiteral("warn")
                                   : QStringLiteral("muted");
  // A workspace under a passphrase is unlocked, never detached.
  const bool detaches = !state.locked && driveAction(state.overview, state.busy) == DriveAction::Detach;
  // While locked, the label depends on the native mount alone, even for a folder that could
  // otherwise be detached.
  shown.mountButtonText = detaches       ? QStringLiteral("Detach")
                          : mount.native ? QStringLiteral("Unmount")
                                         : QStringLiteral("Mount");
  shown.canOpen = mount.exists;
  if (overview.workspace) {
    shown.revisionText = QStringLiteral("rev ") + qText(overview.workspace->head_revision);
  }
  shown.recoveryConfigured = overview.recovery && overview.recovery->configured;
  // Without usage figures a default record stands in, so the footer still gets a text.
  const records::Usage usage = overview.usage.value_or(records::Usage{});
  shown.storageText = qText(text::byteText(usage.storage_bytes)) + QStringLiteral(" · ") +
                      qText(text::fileCountText(usage.files));
}

}  // namespace

bool isActiveBox(const records::BoxEntry& box, const std::string& activeBoxId, const std::string& workspacePath) {
  // One match is enough. The id is compared only when an active id is set, or a box with an empty
  // id would match whenever none is.
  return box.active || (!activeBoxId.empty() && box.id == activeBoxId) || box.workspace_path == workspacePath;
}

const records::BoxEntry* activeBoxEntry(const std::vector<records::BoxEntry>& boxes, const std::string& activeBoxId,
                                        const std::string& workspacePath) {
  // Several boxes may match; the first in list order is taken, whichever of the tests it met. The
  // result points into the given vector and is good only until that changes; null means no match.
  const auto found = std::ranges::find_if(
      boxes, [&](const records::BoxEntry& box) { return isActiveBox(box, activeBoxId, workspacePath); });
  return found == boxes.end() ? nullptr : &*found;
}

DrivePresentation presentDrive(const DriveState& state) {
  DrivePresentation shown;
  shown.screenState = screenState(state);
  shown.agentsConnected = state.agentsConnected;
  shown.canSync = canSync(state.overview, state.busy);
  // An empty or not yet loaded list still shows one box. The overview's own count, when it has
  // one, replaces this figure below.
  shown.boxCount = std::max(static_cast<int>(state.boxes.size()), 1);
  presentProfileChip(state, shown);
  if (!state.overview) {
    return shown;
  }
  const records::Overview& overview = *state.overview;
  shown.hasOverview = true;
  presentDriveFolder(state, overview, shown);
  if (overview.box_count) {
    shown.boxCount = static_cast<int>(*overview.box_count);
  }
  presentSync(overview, shown);
  presentAccount(overview.account, shown);
  // No reported count is treated as 0, and the help text is built from the same number so the two
  // cannot differ.
  shown.stagedCount = static_cast<int>(overview.staged_count.value_or(0));
  shown.stagedHelp = plural(shown.stagedCount, QStringLiteral("staged agent proposal")) +
                     QStringLiteral(" awaiting review");
  presentConflicts(overview.conflicts.value_or(std::vector<records::Conflict>{}), shown);
  return shown;
}

}  // namespace olto_app
