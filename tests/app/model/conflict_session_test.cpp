// The conflict review session on a stand-in for the review model: which
// operations the agent's side may be kept for, the head reads on their way,
// the merged texts and the decisions a commit hands over. The same session
// against the real olto-drive is in conflict_review_program_test.

#include <QSignalSpy>
#include <QtTest>

#include "model/conflicts/conflict_session.hpp"
#include "support/stand_in_conflicts.hpp"

namespace olto_app {

namespace {

// Operations and details as `conflicts --inspect` prints them.
QVariantMap op(const QString& name, QVariantMap fields) {
  fields.insert(QStringLiteral("op"), name);
  return fields;
}

QVariantMap write(const QString& path, const QString& bytes) {
  return op(QStringLiteral("write"), {{QStringLiteral("path"), path}, {QStringLiteral("bytes"), bytes}});
}

// "agent\n" in Base64.
QVariantMap textWrite(const QString& path) { return write(path, QStringLiteral("YWdlbnQK")); }

QVariant detail(const QString& id, const QVariantList& operations) {
  return QVariantMap{
      {QStringLiteral("conflict_id"), id},
      {QStringLiteral("reason"), QStringLiteral("touched binding a.txt changed since base revision")},
      {QStringLiteral("created_at"), QStringLiteral("2025-03-04T10:20:30Z")},
      {QStringLiteral("base_revision"), QStringLiteral("4")},
      {QStringLiteral("candidate"), QVariantMap{{QStringLiteral("operations"), operations}}}};
}

QVariantMap move() { return op(QStringLiteral("move"), {{QStringLiteral("from"), "x"}, {QStringLiteral("to"), "y"}}); }

QVariantMap lastResolution(const testing::StandInConflicts& conflicts) {
  const QVariantList calls = conflicts.called(QStringLiteral("resolveConflictOperations"));
  return calls.isEmpty() ? QVariantMap() : calls.last().toMap().value(QStringLiteral("argument")).toMap();
}

QString decisionAt(ConflictSession& session, int position) {
  const QModelIndex row = session.operationList()->index(position);
  return row.data(ConflictOperationList::Decision).toString();
}

}  // namespace

class ConflictSessionTest : public QObject {
  Q_OBJECT

 private slots:
  // The agent's side of an upload or of a write without readable content
  // cannot be kept: seeded local, kept local by "All Agent", refused by the
  // agent pill; every other operation starts with the agent's side.
  void agentSideOnlyWhereThereIsOneToKeep_data() {
    QTest::addColumn<QVariantMap>("operation");
    QTest::addColumn<bool>("keepable");
    const QString path = QStringLiteral("path");
    QTest::newRow("text write") << textWrite(QStringLiteral("a.txt")) << true;
    QTest::newRow("binary write") << write(QStringLiteral("b.bin"), QStringLiteral("//8=")) << true;
    QTest::newRow("write, no Base64") << write(QStringLiteral("w.bin"), QStringLiteral("not Base64")) << false;
    QTest::newRow("write, no bytes") << op(QStringLiteral("write"), {{path, "w.bin"}}) << false;
    QTest::newRow("upload") << op(QStringLiteral("write_upload"), {{path, "u.bin"}, {QStringLiteral("upload_id"), "u1"}})
                            << false;
    QTest::newRow("delete") << op(QStringLiteral("DELETE"), {{path, "old.txt"}}) << true;
    QTest::newRow("move") << move() << true;
  }
  void agentSideOnlyWhereThereIsOneToKeep() {
    QFETCH(QVariantMap, operation);
    QFETCH(bool, keepable);
    testing::StandInConflicts conflicts;
    ConflictSession session;
    session.setCommands(&conflicts);
    conflicts.setInspectedConflictDetail(
        detail(QStringLiteral("c"), {operation, op(QStringLiteral("create_dir"), {{QStringLiteral("path"), "d"}})}));
    QVERIFY(session.loaded());
    const QString seeded = keepable ? QStringLiteral("keepAgent") : QStringLiteral("keepLocal");
    QCOMPARE(decisionAt(session, 0), seeded);
    QCOMPARE(session.selectedAgentKeepable(), keepable);

    session.allLocal();
    QCOMPARE(decisionAt(session, 0), QStringLiteral("keepLocal"));
    session.keepAgent();
    QCOMPARE(session.selectedDecision(), keepable ? QStringLiteral("keepAgent") : QStringLiteral("keepLocal"));
    session.allLocal();
    session.allAgent();
    QCOMPARE(decisionAt(session, 0), seeded);
    QCOMPARE(decisionAt(session, 1), QStringLiteral("keepAgent"));
  }

  // Texts are read for text writes and deletions only, once per operation
  // even while a read is on its way; an answer for a conflict seeded before
  // is dropped, and any answer ends the spinner.
  void headReads() {
    testing::StandInConflicts conflicts;
    ConflictSession session;
    session.setCommands(&conflicts);
    conflicts.setInspectedConflictDetail(
        detail(QStringLiteral("a"), {textWrite(QStringLiteral("a.txt")), move(),
                                     op(QStringLiteral("delete"), {{QStringLiteral("path"), "gone.txt"}})}));
    QCOMPARE(conflicts.reads(), QStringList{QStringLiteral("a.txt")});
    QVERIFY(session.loadingLocal());
    session.select(1);
    session.select(0);
    session.select(2);
    session.select(2);
    QCOMPARE(conflicts.reads(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("gone.txt")}));

    conflicts.setProperty("headTexts", QVariantMap{{QStringLiteral("a.txt"), QStringLiteral("head\n")}});
    conflicts.answerReads();
    QVERIFY(!session.loadingLocal());
    QVERIFY(session.localUnreadable());
    QCOMPARE(session.localText(), QString());
    session.select(0);
    QVERIFY(!session.localUnreadable());
    QCOMPARE(session.localText(), QStringLiteral("head\n"));
    // Loaded texts, also an unreadable one, are not read again.
    session.select(2);
    QCOMPARE(conflicts.reads().size(), 2);

    // Another conflict before an answer came: the late answer changes
    // nothing, and no read of the new one is on its way.
    conflicts.setInspectedConflictDetail(detail(QStringLiteral("b"), {textWrite(QStringLiteral("b.txt"))}));
    QVERIFY(session.loadingLocal());
    conflicts.setInspectedConflictDetail(detail(QStringLiteral("c"), {move()}));
    QCOMPARE(session.seededConflictId(), QStringLiteral("c"));
    QVERIFY(!session.loadingLocal());
    conflicts.setProperty("headTexts", QVariantMap{{QStringLiteral("b.txt"), QStringLiteral("late\n")}});
    conflicts.answerReads();
    QCOMPARE(session.localText(), QString());
    QVERIFY(!session.localUnreadable());
  }

  // A detail of another conflict than the sheet's is not taken; the same
  // conflict coming back keeps every decision and the selection.
  void onlyTheSheetsConflict() {
    testing::StandInConflicts conflicts;
    ConflictSession session;
    session.setConflictId(QStringLiteral("a"));
    session.setCommands(&conflicts);
    const QVariantList two{textWrite(QStringLiteral("a.txt")),
                           op(QStringLiteral("delete"), {{QStringLiteral("path"), "b.txt"}})};
    conflicts.setInspectedConflictDetail(detail(QStringLiteral("b"), two));
    QVERIFY(!session.loaded());
    QCOMPARE(session.count(), 0);
    conflicts.setInspectedConflictDetail(detail(QStringLiteral("a"), two));
    QVERIFY(session.loaded());
    QCOMPARE(session.revisionLine(), QStringLiteral("Base rev 4 → Head rev ?"));
    QCOMPARE(session.commitTitle(), QStringLiteral("Commit All 2 Decisions"));
    session.select(1);
    session.keepLocal();
    conflicts.setInspectedConflictDetail({});
    QVERIFY(!session.loaded());
    conflicts.setInspectedConflictDetail(detail(QStringLiteral("a"), two));
    QCOMPARE(session.selectedIndex(), 1);
    QCOMPARE(decisionAt(session, 1), QStringLiteral("keepLocal"));
  }

  // The merged text starts from the agent's, every change typed is an edit,
  // the outside editor's file is reloaded per operation, and the commit
  // hands over every decision as it stands.
  void mergedTextsAndTheCommit() {
    testing::StandInConflicts conflicts;
    ConflictSession session;
    session.setGuardrail(true);
    session.setCommands(&conflicts);
    conflicts.setInspectedConflictDetail(detail(QStringLiteral("a"), {textWrite(QStringLiteral("AGENTS.md"))}));
    QCOMPARE(session.commitTitle(), QStringLiteral("Approve Agent"));
    QSignalSpy rows(session.operationList(), &QAbstractItemModel::dataChanged);
    session.setMergedText(QStringLiteral("agent\n"));
    QCOMPARE(session.selectedDecision(), QStringLiteral("keepAgent"));
    session.editMerged();
    QVERIFY(session.showMergedEditor());
    QCOMPARE(session.selectedDecision(), QStringLiteral("edited"));
    QCOMPARE(session.mergedText(), QStringLiteral("agent\n"));
    session.setMergedText(QStringLiteral("agent\nmine\n"));
    QCOMPARE(session.commitTitle(), QStringLiteral("Commit Edited"));
    // Only the operation's row changes.
    QCOMPARE(rows.count(), 2);
    QCOMPARE(rows.last().at(0).toModelIndex().row(), 0);

    QVERIFY(!session.externalOpened());
    session.openMergedInEditor();
    QCOMPARE(conflicts.called(QStringLiteral("openConflictMergedInEditor")).last().toMap()[QStringLiteral("argument")]
                 .toMap()[QStringLiteral("filename")],
             QStringLiteral("AGENTS.md"));
    QVERIFY(session.externalOpened());
    conflicts.setProperty("mergedFiles", QVariantMap{{QStringLiteral("0"), QStringLiteral("outside\n")}});
    session.keepLocal();
    QVERIFY(!session.showMergedEditor());
    session.reloadExternal();
    QCOMPARE(session.mergedText(), QStringLiteral("outside\n"));

    session.commit(true);
    const QVariantMap resolution = lastResolution(conflicts);
    QCOMPARE(resolution[QStringLiteral("conflictId")], QStringLiteral("a"));
    QCOMPARE(resolution[QStringLiteral("allowInstruct")], true);
    QCOMPARE(resolution[QStringLiteral("decisions")],
             (QVariantMap{{QStringLiteral("0"), QVariantMap{{QStringLiteral("decision"), QStringLiteral("edited")},
                                                            {QStringLiteral("text"), QStringLiteral("outside\n")}}}}));
  }
};

}  // namespace olto_app

QTEST_MAIN(olto_app::ConflictSessionTest)
#include "conflict_session_test.moc"
