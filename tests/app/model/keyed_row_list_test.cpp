// KeyedRowList: an update reaches a view as the rows that changed (removed,
// inserted, moved, changed), never as a reset, and leaves the rows given.
#include "model/support/keyed_row_list.hpp"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace olto_app {

namespace {

// Rows "a", "b"… from a text of keys; an upper-case key has another title.
QVariantList rows(const QString& keys) {
  // A row's identity is its lower-cased key, so "aBc" makes the keys a, b and c with only b's
  // title being "changed". Set after "abc", it is the same three rows with one of them edited.
  QVariantList made;
  for (const QChar key : keys) {
    const QString title = key.isUpper() ? QStringLiteral("changed") : QStringLiteral("first");
    made.append(QVariantMap{{QStringLiteral("key"), QString(key.toLower())}, {QStringLiteral("title"), title}});
  }
  return made;
}

}  // namespace

// The expected numbers count signals, not rows. A run of neighbouring rows leaves in one removal,
// while new rows are announced one at a time.
class KeyedRowListTest : public QObject {
  Q_OBJECT

 private slots:
  void updatesRowByRow_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("changed");
    // The first row is another one or changed.
    QTest::addColumn<bool>("newFirst");

    // Three insertions for three rows: a fill from empty is not bundled into one signal, unlike
    // the run removed from "abcde" further down.
    QTest::newRow("first fill") << "" << "abc" << 0 << 3 << 0 << 0 << true;
    QTest::newRow("the same rows") << "abc" << "abc" << 0 << 0 << 0 << 0 << false;
    QTest::newRow("a newer one on top") << "abc" << "xabc" << 0 << 1 << 0 << 0 << true;
    QTest::newRow("the oldest gone") << "abcd" << "abc" << 1 << 0 << 0 << 0 << false;
    QTest::newRow("a run gone at once") << "abcde" << "ae" << 1 << 0 << 0 << 0 << false;
    QTest::newRow("one changed") << "abc" << "aBc" << 0 << 0 << 0 << 1 << false;
    QTest::newRow("the first changed") << "abc" << "Abc" << 0 << 0 << 0 << 1 << true;
    QTest::newRow("the first gone") << "abc" << "bc" << 1 << 0 << 0 << 0 << true;
    QTest::newRow("one moved up") << "abc" << "cab" << 0 << 0 << 1 << 0 << true;
    // Rows a and c are not neighbours, so they go in two removals and leave b, d. Then d moves
    // above b, x comes in between them, and d's new title is the one change.
    QTest::newRow("all at once") << "abcd" << "Dxb" << 2 << 1 << 1 << 1 << true;
    // The first row counts as another one even when no row is left to take its place.
    QTest::newRow("emptied") << "abc" << "" << 1 << 0 << 0 << 0 << true;
  }

  void updatesRowByRow() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(int, removed);
    QFETCH(int, inserted);
    QFETCH(int, moved);
    QFETCH(int, changed);
    QFETCH(bool, newFirst);

    KeyedRowList list(QStringLiteral("key"), {"key", "title"});
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    list.setRows(rows(before));
    // The spies are made after the first setRows(), so they count only what the second one sends.
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy removals(&list, &QAbstractItemModel::rowsRemoved);
    QSignalSpy insertions(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy moves(&list, &QAbstractItemModel::rowsMoved);
    QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
    QSignalSpy counts(&list, &KeyedRowList::countChanged);
    QSignalSpy firsts(&list, &KeyedRowList::firstRowChanged);

    list.setRows(rows(after));

    QCOMPARE(list.rows(), rows(after));
    QCOMPARE(resets.size(), 0);
    QCOMPARE(removals.size(), removed);
    QCOMPARE(insertions.size(), inserted);
    QCOMPARE(moves.size(), moved);
    QCOMPARE(changes.size(), changed);
    // The count is told once per update and only when it differs in the end: "abcd" to "Dxb" has
    // three removals and insertions but goes from 4 to 3 in one signal.
    QCOMPARE(counts.size(), before.size() == after.size() ? 0 : 1);
    QCOMPARE(firsts.size(), newFirst ? 1 : 0);
    // Roles are looked up by name, as a view's delegate does, so the test does not depend on their
    // numbers.
    const int title = list.roleNames().key("title");
    for (int row = 0; row < after.size(); ++row) {
      QCOMPARE(list.index(row).data(title), rows(after)[row].toMap().value(QStringLiteral("title")));
      QCOMPARE(list.index(row).data(list.roleNames().key("row")), rows(after)[row]);
    }
  }
};

}  // namespace olto_app

QTEST_MAIN(olto_app::KeyedRowListTest)

#include "keyed_row_list_test.moc"
