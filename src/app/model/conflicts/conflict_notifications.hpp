#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "records/overview.hpp"

namespace olto_app {

struct DesktopNotification {
  QString id;
  QString title;
  QString body;
};

// Announces each conflict once: those not listed by the previous overview.
class ConflictNotifications {
 public:
  using Post = std::function<void(const DesktopNotification&)>;

  explicit ConflictNotifications(Post post) : post_(std::move(post)) {}

  // An overview without a conflict list counts as an empty one: the seen set
  // empties, so the conflicts of a workspace shown again (unlocked, switched
  // back to) are announced again.
  void notifyNewConflicts(const std::optional<std::vector<records::Conflict>>& conflicts);

  static DesktopNotification notificationFor(const records::Conflict& conflict);

 private:
  Post post_;
  std::set<std::string> seenConflictIds_;
};

}  // namespace olto_app
