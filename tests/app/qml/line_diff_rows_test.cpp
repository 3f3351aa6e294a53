// The rows the side-by-side diff shows: kinds and line numbers as text, an
// empty number where a side has no line, and rows made anew on each change
// of either text once a screen has set both.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "qml/line_diff_rows.hpp"

namespace olto_app {

namespace {

// Each row as "kind left right leftText|rightText".
QStringList shownRows(const LineDiffRows& rows) {
  QStringList shown;
  for (int row = 0; row < rows.rowCount(); ++row) {
    const QModelIndex index = rows.index(row);
    shown.append(QStringList({index.data(LineDiffRows::Kind).toString(), index.data(LineDiffRows::LeftNumber).toString(),
                              index.data(LineDiffRows::RightNumber).toString()})
                     .join(u' ') +
                 u' ' + index.data(LineDiffRows::LeftText).toString() + u'|' +
                 index.data(LineDiffRows::RightText).toString());
  }
  return shown;
}

QString numberedLines(int count) {
  QStringList lines;
  for (int i = 0; i < count; ++i) {
    lines.append(QStringLiteral("l") + QString::number(i));
  }
  return lines.join(u'\n');
}

}  // namespace

class LineDiffRowsTest : public QObject {
  Q_OBJECT

 private slots:
  void rows_data() {
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("both empty") << "" << "" << QStringList();
    QTest::newRow("a line changed") << "a\nb\nc\n" << "a\nx\nc\n"
                                    << QStringList({"same 1 1 a|a", "added  2 |x", "removed 2  b|", "same 3 3 c|c"});
    QTest::newRow("from nothing") << "" << "one\ntwo" << QStringList({"added  1 |one", "added  2 |two"});
  }
  void rows() {
    QFETCH(QString, local);
    QFETCH(QString, agent);
    QFETCH(QStringList, rows);
    LineDiffRows diff;
    QAbstractItemModelTester tester(&diff, QAbstractItemModelTester::FailureReportingMode::QtTest);
    diff.setLocal(local);
    diff.setAgent(agent);
    QCOMPARE(shownRows(diff), rows);
    QCOMPARE(diff.count(), rows.size());
  }

  // Past the alignment's limit the rows pair by position: "changed".
  void pairedByPositionPastTheLimit() {
    LineDiffRows diff;
    diff.setAgent(numberedLines(400));
    diff.setLocal(QStringLiteral("inserted\n") + numberedLines(400));
    QCOMPARE(diff.count(), 401);
    QCOMPARE(shownRows(diff).constFirst(), QStringLiteral("changed 1 1 inserted|l0"));
    QCOMPARE(shownRows(diff).constLast(), QStringLiteral("removed 401  l399|"));
  }

  // Made by a screen, the rows are made once, when both texts are set;
  // each later change makes them anew, saying so first; the same text
  // again changes nothing.
  void madeOnceBothTextsAreSet() {
    LineDiffRows diff;
    QSignalSpy replacing(&diff, &LineDiffRows::replacing);
    QSignalSpy reset(&diff, &QAbstractItemModel::modelReset);
    QSignalSpy counted(&diff, &LineDiffRows::countChanged);
    diff.classBegin();
    diff.setLocal(QStringLiteral("a\nb"));
    diff.setAgent(QStringLiteral("a\nc"));
    QCOMPARE(diff.count(), 0);
    diff.componentComplete();
    QCOMPARE(replacing.count(), 1);
    QCOMPARE(shownRows(diff), QStringList({"same 1 1 a|a", "added  2 |c", "removed 2  b|"}));

    diff.setAgent(QStringLiteral("a\nb"));
    QCOMPARE(replacing.count(), 2);
    QCOMPARE(reset.count(), 2);
    QCOMPARE(counted.count(), 2);
    QCOMPARE(shownRows(diff), QStringList({"same 1 1 a|a", "same 2 2 b|b"}));
    diff.setAgent(QStringLiteral("a\nb"));
    QCOMPARE(replacing.count(), 2);
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::LineDiffRowsTest)
#include "line_diff_rows_test.moc"
