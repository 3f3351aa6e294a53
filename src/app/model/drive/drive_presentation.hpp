#pragma once

#include <optional>
#include <vector>

#include <QMetaType>
#include <QString>
#include <QVariantList>

#include "records/box_entry.hpp"
#include "records/overview.hpp"

namespace olto_app {

// What the drive screen shows of the drive's state, computed once from the
// typed records whenever one of them changes; QML only binds to it.
struct DrivePresentation {
  Q_GADGET
  // An overview is loaded: the notice and the update banner show beside it.
  Q_PROPERTY(bool hasOverview MEMBER hasOverview)
  // "loading", "unreadable", "firstRun", "locked" or "ready": the block the
  // screen starts with.
  Q_PROPERTY(QString screenState MEMBER screenState)
  Q_PROPERTY(QString syncText MEMBER syncText)
  // The theme colour of the sync status: "live", "warn" or "accent".
  Q_PROPERTY(QString syncTint MEMBER syncTint)
  Q_PROPERTY(int boxCount MEMBER boxCount)
  // The active box's template and tool counts; empty when none is known.
  Q_PROPERTY(QString profileChipText MEMBER profileChipText)
  // The active box carries no CLI tools.
  Q_PROPERTY(bool zeroBloat MEMBER zeroBloat)
  Q_PROPERTY(int agentsConnected MEMBER agentsConnected)
  Q_PROPERTY(bool signedIn MEMBER signedIn)
  Q_PROPERTY(QString accountLetter MEMBER accountLetter)
  Q_PROPERTY(QString accountHelp MEMBER accountHelp)
  // The account role as a label ("Org Admin"); empty without one.
  Q_PROPERTY(QString accountRole MEMBER accountRole)
  Q_PROPERTY(int stagedCount MEMBER stagedCount)
  Q_PROPERTY(QString stagedHelp MEMBER stagedHelp)
  Q_PROPERTY(QString conflictsTitle MEMBER conflictsTitle)
  // The overview's conflicts as maps of the program's members, each with
  // its "detail" line: the actor and the day it was held back.
  Q_PROPERTY(QVariantList conflicts MEMBER conflicts)
  Q_PROPERTY(bool canSync MEMBER canSync)
  // The drive folder: "Mounted", "Synced folder" or "Not connected", with
  // the theme colour of its dot ("live", "warn" or "muted").
  Q_PROPERTY(QString mountStateText MEMBER mountStateText)
  Q_PROPERTY(QString mountTint MEMBER mountTint)
  // "Mount", "Unmount", or "Detach" for a synchronized folder that cannot
  // be mounted natively.
  Q_PROPERTY(QString mountButtonText MEMBER mountButtonText)
  // The drive folder exists, so "Open" can open it.
  Q_PROPERTY(bool canOpen MEMBER canOpen)
  // "rev 12"; empty without a workspace.
  Q_PROPERTY(QString revisionText MEMBER revisionText)
  // The footer: the recovery key is saved; storage and file counts.
  Q_PROPERTY(bool recoveryConfigured MEMBER recoveryConfigured)
  Q_PROPERTY(QString storageText MEMBER storageText)

 public:
  bool hasOverview = false;
  QString screenState = QStringLiteral("loading");
  QString syncText;
  QString syncTint;
  int boxCount = 1;
  QString profileChipText;
  bool zeroBloat = false;
  int agentsConnected = 0;
  bool signedIn = false;
  QString accountLetter;
  QString accountHelp;
  QString accountRole;
  int stagedCount = 0;
  QString stagedHelp;
  QString conflictsTitle;
  QVariantList conflicts;
  bool canSync = false;
  QString mountStateText = QStringLiteral("Not connected");
  QString mountTint = QStringLiteral("muted");
  QString mountButtonText = QStringLiteral("Mount");
  bool canOpen = false;
  QString revisionText;
  bool recoveryConfigured = false;
  QString storageText;

  bool operator==(const DrivePresentation&) const = default;
};

// What the presentation is computed from: the model's records and flags.
struct DriveState {
  const std::optional<records::Overview>& overview;
  const std::vector<records::BoxEntry>& boxes;
  std::string activeBoxId{};
  std::string workspacePath{};
  int agentsConnected = 0;
  bool loaded = false;
  bool locked = false;
  // The app's own setup could not keep the owner's credential.
  bool setupUnfinished = false;
  bool busy = false;
};

DrivePresentation presentDrive(const DriveState& state);

// A box is the active one when marked active, or with the active id, or at
// the workspace shown.
bool isActiveBox(const records::BoxEntry& box, const std::string& activeBoxId, const std::string& workspacePath);
// The first listed box that is the active one; none when no box matches.
const records::BoxEntry* activeBoxEntry(const std::vector<records::BoxEntry>& boxes, const std::string& activeBoxId,
                                        const std::string& workspacePath);

}  // namespace olto_app

Q_DECLARE_METATYPE(olto_app::DrivePresentation)
