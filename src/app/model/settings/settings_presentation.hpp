#pragma once

#include <optional>

#include <QMetaType>
#include <QString>

#include "records/overview.hpp"
#include "text/internet_time.hpp"

namespace olto_app {

// What the settings window's cards show of the overview, computed once from
// the typed record each time one is applied; the cards only lay it out.
// Texts are empty where their line is not shown.
struct SettingsPresentation {
  Q_GADGET
  Q_PROPERTY(bool hasOverview MEMBER hasOverview)
  Q_PROPERTY(bool workspaceExists MEMBER workspaceExists)
  // A workspace exists and this computer may open it.
  Q_PROPERTY(bool workspaceOpen MEMBER workspaceOpen)

  // The account card: a profile is shown only when signed in with one.
  Q_PROPERTY(bool hasProfile MEMBER hasProfile)
  Q_PROPERTY(QString avatarLetter MEMBER avatarLetter)
  Q_PROPERTY(QString accountName MEMBER accountName)
  Q_PROPERTY(QString accountDetail MEMBER accountDetail)
  Q_PROPERTY(QString accountExpiry MEMBER accountExpiry)

  // The workspace's keys and history.
  Q_PROPERTY(bool hasWorkspace MEMBER hasWorkspace)
  Q_PROPERTY(QString keyCustody MEMBER keyCustody)
  Q_PROPERTY(QString workspaceId MEMBER workspaceId)
  Q_PROPERTY(QString localHistory MEMBER localHistory)

  // The hosted drive, when connected.
  Q_PROPERTY(bool hostedConnected MEMBER hostedConnected)
  // Commits wait to be sent: the pill warns with their count.
  Q_PROPERTY(bool hostedQueued MEMBER hostedQueued)
  Q_PROPERTY(QString hostedState MEMBER hostedState)
  Q_PROPERTY(QString hostedDriveId MEMBER hostedDriveId)
  Q_PROPERTY(QString hostedEndpoint MEMBER hostedEndpoint)
  Q_PROPERTY(QString hostedRevision MEMBER hostedRevision)
  Q_PROPERTY(QString hostedLastSynced MEMBER hostedLastSynced)

  // The encrypted cloud backup.
  Q_PROPERTY(QString cloudStatus MEMBER cloudStatus)
  // The status names the last snapshot: set in figures, in the live colour.
  Q_PROPERTY(bool cloudSnapshot MEMBER cloudSnapshot)
  // The theme colour of its dot: "live", "accent" or "muted".
  Q_PROPERTY(QString cloudTint MEMBER cloudTint)
  Q_PROPERTY(QString cloudError MEMBER cloudError)

  // The workspace's files against the free space.
  Q_PROPERTY(double storageFraction MEMBER storageFraction)
  Q_PROPERTY(QString storageUsed MEMBER storageUsed)
  Q_PROPERTY(QString storageFiles MEMBER storageFiles)
  Q_PROPERTY(QString storageFree MEMBER storageFree)

  // The last speed measurement, if any.
  Q_PROPERTY(bool hasSpeed MEMBER hasSpeed)
  Q_PROPERTY(QString speedFigures MEMBER speedFigures)
  Q_PROPERTY(QString speedMeasured MEMBER speedMeasured)

 public:
  bool hasOverview = false;
  bool workspaceExists = false;
  bool workspaceOpen = false;
  bool hasProfile = false;
  QString avatarLetter;
  QString accountName;
  QString accountDetail;
  QString accountExpiry;
  bool hasWorkspace = false;
  QString keyCustody;
  QString workspaceId;
  QString localHistory;
  bool hostedConnected = false;
  bool hostedQueued = false;
  QString hostedState;
  QString hostedDriveId;
  QString hostedEndpoint;
  QString hostedRevision;
  QString hostedLastSynced;
  QString cloudStatus;
  bool cloudSnapshot = false;
  QString cloudTint = QStringLiteral("muted");
  QString cloudError;
  double storageFraction = 0;
  QString storageUsed;
  QString storageFiles;
  QString storageFree;
  bool hasSpeed = false;
  QString speedFigures;
  QString speedMeasured;

  bool operator==(const SettingsPresentation&) const = default;
};

// Relative times are worded against `now`.
SettingsPresentation presentSettings(const std::optional<records::Overview>& overview, text::TimePoint now);

}  // namespace olto_app

Q_DECLARE_METATYPE(olto_app::SettingsPresentation)
