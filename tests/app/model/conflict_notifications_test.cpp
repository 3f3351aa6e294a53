// Each conflict is announced once while it stays listed; an overview
// without a conflict list counts as an empty one.

#include "model/conflicts/conflict_notifications.hpp"

#include <QtTest>

namespace olto_app {

namespace {

// Actor and time are the same for every conflict built here, so in the announcement tests only the
// id tells two conflicts apart.
records::Conflict conflict(const std::string& id, const std::string& reason = "touched binding changed") {
  return {id, records::ConflictActor{"codex"}, reason, "2026-12-16T00:00:00Z"};
}

}  // namespace

// The posting function is passed to the constructor, so the tests collect notification ids in a
// list and nothing reaches the desktop.
class ConflictNotificationsTest : public QObject {
  Q_OBJECT

 private slots:
  // Every call replaces the set of seen ids with the ids it was given. A is posted by the first
  // call, only B by the second, and nothing by the third, where B is still listed.
  void announcesOnlyConflictsNotSeenInThePreviousOverview() {
    QStringList posted;
    ConflictNotifications notifications([&](const DesktopNotification& n) { posted.append(n.id); });
    notifications.notifyNewConflicts(std::vector{conflict("A")});
    notifications.notifyNewConflicts(std::vector{conflict("A"), conflict("B")});
    notifications.notifyNewConflicts(std::vector{conflict("B")});
    QCOMPARE(posted, (QStringList{QStringLiteral("olto-drive-conflict-A"), QStringLiteral("olto-drive-conflict-B")}));
    // The empty list forgets B, so the next call posts it again and the count goes from two to
    // three.
    notifications.notifyNewConflicts(std::vector<records::Conflict>{});
    notifications.notifyNewConflicts(std::vector{conflict("B")});
    QCOMPARE(posted.size(), 3);
  }

  // A missing list posts nothing itself, yet it resets the set just as an empty list does, so A is
  // posted twice in all.
  void anOverviewWithoutAConflictListEmptiesTheSeenSet() {
    QStringList posted;
    ConflictNotifications notifications([&](const DesktopNotification& n) { posted.append(n.id); });
    notifications.notifyNewConflicts(std::vector{conflict("A")});
    notifications.notifyNewConflicts(std::nullopt);
    QCOMPARE(posted.size(), 1);
    notifications.notifyNewConflicts(std::vector{conflict("A")});
    QCOMPARE(posted, (QStringList{QStringLiteral("olto-drive-conflict-A"), QStringLiteral("olto-drive-conflict-A")}));
  }

  // The title depends on the reason: the one about protected instruction paths gets the approval
  // title, the others the general one. The body is the actor's name, a colon and the reason.
  void titlesAndBodies() {
    const DesktopNotification guarded = ConflictNotifications::notificationFor(
        conflict("c", "protected instruction paths require the instruct grant"));
    QCOMPARE(guarded.title, QStringLiteral("Approval Needed: Protected Rule Edit"));
    QCOMPARE(guarded.body, QStringLiteral("codex: protected instruction paths require the instruct grant"));
    records::Conflict anonymous = conflict("d");
    // Without an actor the body falls back to "Agent" in place of a name.
    anonymous.actor.reset();
    const DesktopNotification plain = ConflictNotifications::notificationFor(anonymous);
    QCOMPARE(plain.title, QStringLiteral("Olto Drive Conflict Needs Review"));
    QCOMPARE(plain.body, QStringLiteral("Agent: touched binding changed"));
    // The planner's reason is said in words.
    const DesktopNotification changed = ConflictNotifications::notificationFor(
        conflict("e", "touched binding doc.txt changed since base revision"));
    // Here doc.txt is lifted out of the middle of the reason and the rest is reworded, whereas the
    // shorter "touched binding changed" above, which names no file, passes through as it is.
    QCOMPARE(changed.body, QStringLiteral("codex: doc.txt changed in the drive after the agent started its edit"));
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::ConflictNotificationsTest)
#include "conflict_notifications_test.moc"
