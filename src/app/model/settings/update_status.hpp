#pragma once

#include <optional>

#include <QMetaType>
#include <QString>

#include "records/secret_replies.hpp"

namespace olto_app {

// What the updates card says of the release check: one line, in the live
// colour when it offers a newer release.
struct UpdateStatus {
  Q_GADGET
  Q_PROPERTY(QString line MEMBER line)
  Q_PROPERTY(bool live MEMBER live)
  // A newer release is on offer, to download.
  Q_PROPERTY(bool offered MEMBER offered)

 public:
  QString line;
  bool live = false;
  bool offered = false;

  bool operator==(const UpdateStatus&) const = default;
};

// A check under way says so first; then the offered release, the last
// check's message, or how often the feed at `host` is asked.
UpdateStatus presentUpdateStatus(const std::optional<records::Release>& offered, bool checking,
                                 const QString& message, const QString& host);

}  // namespace olto_app

Q_DECLARE_METATYPE(olto_app::UpdateStatus)
