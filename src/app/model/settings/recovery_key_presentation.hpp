#pragma once

#include <optional>

#include <QMetaType>
#include <QString>

#include "records/overview.hpp"
#include "records/secret_replies.hpp"

namespace olto_app {

// What the recovery card says of the workspace's recovery key. The status
// the program last gave for this workspace counts, member by member, over
// what its overview says.
struct RecoveryKeyPresentation {
  Q_GADGET
  Q_PROPERTY(bool configured MEMBER configured)
  // "Key ID: …", with the key derivation after it when known; empty without
  // an identifier.
  Q_PROPERTY(QString keyLine MEMBER keyLine)

 public:
  bool configured = false;
  QString keyLine;

  bool operator==(const RecoveryKeyPresentation&) const = default;
};

RecoveryKeyPresentation presentRecoveryKey(const std::optional<records::RecoveryOverview>& fromOverview,
                                           const std::optional<records::RecoveryShowResponse>& status);

}  // namespace olto_app

Q_DECLARE_METATYPE(olto_app::RecoveryKeyPresentation)
