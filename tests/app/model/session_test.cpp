// The command session and the sheet router, which every model works
// through: one user action at a time, notices that clear themselves without
// clearing a newer one, and a sheet that waits while no window is shown.

#include "model/session/command_session.hpp"

#include <QtTest>

#include "model/session/sheet_router.hpp"
#include "support/scripted_program.hpp"

namespace olto_app {

using namespace std::chrono_literals;
using testing::ScriptedProgram;

class SessionTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ScriptedProgram> program_;

  CommandSessionOptions options() {
    CommandSessionOptions options;
    const QString path = program_->path();
    options.locateProgram = [path] { return path; };
    return options;
  }

 private slots:
  void init() { program_ = std::make_unique<ScriptedProgram>(); }

  void noticesClearThemselvesWithoutClearingANewerOne() {
    CommandSessionOptions timed = options();
    timed.informationNotice = 300ms;
    timed.errorNotice = 60s;
    CommandSession session(std::move(timed));
    session.show(QStringLiteral("first"), false);
    session.show(QStringLiteral("second"), true);
    QTest::qWait(1000);
    QCOMPARE(session.notice(), QStringLiteral("second"));
    session.dismissNotice();
    QVERIFY(session.notice().isEmpty());
    session.show(QStringLiteral("third"), false);
    QTRY_VERIFY_WITH_TIMEOUT(session.notice().isEmpty(), 10000);
  }

  // The action's reply is its notice; it settles once, after the busy text
  // is gone, so what reloads then sees the session idle.
  void performRunsOneActionAtATimeAndShowsItsReply() {
    program_->answer(QStringLiteral("unmount.sleep"), "1");
    program_->answer(QStringLiteral("unmount.out"), R"({"type": "text", "data": "native mount unmounted"})");
    CommandSession session(options());
    QList<bool> idleWhenSettled;
    connect(&session, &CommandSession::actionSettled, this,
            [&session, &idleWhenSettled] { idleWhenSettled.append(session.idle()); });
    QVERIFY(session.perform(QStringLiteral("Unmounting…"), {QStringLiteral("unmount")}, std::nullopt));
    QCOMPARE(session.busy(), QStringLiteral("Unmounting…"));
    QVERIFY(!session.perform(QStringLiteral("Other…"), {QStringLiteral("unmount")}, std::nullopt));
    QVERIFY(!session.beginAction(QStringLiteral("Other…")));
    QTRY_VERIFY_WITH_TIMEOUT(session.idle(), 10000);
    QCOMPARE(session.notice(), QStringLiteral("native mount unmounted"));
    QCOMPARE(program_->callsOf(QStringLiteral("unmount")), 1);
    QCOMPARE(idleWhenSettled, QList<bool>{true});
  }

  // An action whose caller went away still ends: its busy text goes, and
  // nothing of the caller runs.
  void anActionWhoseCallerIsGoneStillEnds() {
    program_->answer(QStringLiteral("sync.sleep"), "0.5");
    CommandSession session(options());
    bool finished = false;
    auto caller = std::make_unique<QObject>();
    QVERIFY(session.perform(QStringLiteral("Syncing…"), {QStringLiteral("sync")}, caller.get(),
                            [&finished](const bridge::CommandOutcome&) { finished = true; }));
    caller.reset();
    QTRY_VERIFY_WITH_TIMEOUT(session.idle(), 10000);
    QVERIFY(!finished);
  }

  // A window on screen shows the sheet at once; without one the sheet waits
  // until the window, in front, takes it. Closing takes away only the sheet
  // named.
  void aSheetWaitsOnlyWhileNoWindowIsShown() {
    bool shown = false;
    SheetRouter sheets([&shown] { return shown; });
    QSignalSpy asked(&sheets, &SheetRouter::mainWindowRequested);
    QStringList activeWhenAsked;
    connect(&sheets, &SheetRouter::mainWindowRequested, this,
            [&] { activeWhenAsked.append(sheets.activeSheet()); });
    sheets.requestSheet(QStringLiteral("boxes"));
    QCOMPARE(sheets.pendingSheet(), QStringLiteral("boxes"));
    QCOMPARE(sheets.activeSheet(), QString());
    QCOMPARE(asked.size(), 1);
    sheets.consumePendingSheetIfNeeded();
    QCOMPARE(sheets.pendingSheet(), QString());
    QCOMPARE(sheets.activeSheet(), QStringLiteral("boxes"));

    shown = true;
    sheets.requestSheet(QStringLiteral("recall"));
    QCOMPARE(sheets.activeSheet(), QStringLiteral("recall"));
    QCOMPARE(sheets.pendingSheet(), QString());
    QCOMPARE(asked.size(), 2);
    // A shown window is raised before the sheet opens, never over it.
    QCOMPARE(activeWhenAsked, (QStringList{QString(), QStringLiteral("boxes")}));
    sheets.closeSheet(QStringLiteral("boxes"));
    QCOMPARE(sheets.activeSheet(), QStringLiteral("recall"));
    sheets.closeSheet(QStringLiteral("recall"));
    QCOMPARE(sheets.activeSheet(), QString());
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::SessionTest)
#include "session_test.moc"
