/*
 * Compares each conflict list with the ids of the list before it and posts a notification for
 * every conflict whose id is new. The ids seen are the only state carried from one call to the
 * next.
 */
#include "model/conflicts/conflict_notifications.hpp"

#include "text/conflict_reason.hpp"

namespace olto_app {

void ConflictNotifications::notifyNewConflicts(const std::optional<std::vector<records::Conflict>>& conflicts) {
  static const std::vector<records::Conflict> none;
  std::set<std::string> current;
  // Points into the list being read, which must stay unchanged until the last post below.
  std::vector<const records::Conflict*> fresh;
  for (const records::Conflict& conflict : conflicts ? *conflicts : none) {
    current.insert(conflict.conflict_id);
    if (!seenConflictIds_.contains(conflict.conflict_id)) {
      fresh.push_back(&conflict);
    }
  }
  // Replaced, not merged: after the lists {a, b}, {b} and {a, b}, a is announced a second time.
  seenConflictIds_ = std::move(current);
  for (const records::Conflict* conflict : fresh) {
    post_(notificationFor(*conflict));
  }
}

DesktopNotification ConflictNotifications::notificationFor(const records::Conflict& conflict) {
  return {
      QStringLiteral("olto-drive-conflict-") + QString::fromStdString(conflict.conflict_id),
      conflict.isInstructionGuardrail() ? QStringLiteral("Approval Needed: Protected Rule Edit")
                                        : QStringLiteral("Olto Drive Conflict Needs Review"),
      QString::fromStdString(conflict.actorDisplayName()) + QStringLiteral(": ") +
          QString::fromStdString(text::conflictReasonText(conflict.reason)),
  };
}

}  // namespace olto_app
