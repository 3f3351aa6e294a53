// Packed bytes come back as they were; bytes that are not a whole frame
// come back as nothing, never as a part.
#include "model/support/packed_bytes.hpp"

#include <QtTest>

namespace olto_app {

class PackedBytesTest : public QObject {
  Q_OBJECT

 private slots:
  void comeBackWhole_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("short") << QByteArray("{\"data\": []}");
    QByteArray log;
    for (int i = 0; i < 20000; ++i) {
      log += "    {\"path\": \"src/module-" + QByteArray::number(i % 40) + "/file-" + QByteArray::number(i) +
             ".cpp\", \"kind\": \"file\"},\n";
    }
    QTest::newRow("a log of 1.3 MB") << log;
  }
  void comeBackWhole() {
    QFETCH(QByteArray, bytes);
    const QByteArray frame = packed(bytes);
    QVERIFY(!frame.isEmpty());
    QVERIFY(frame.size() <= bytes.size() / 4 + 64);
    const std::optional<QByteArray> back = unpacked(frame);
    QVERIFY(back);
    QCOMPARE(*back, bytes);
  }

  void refuseWhatIsNotAWholeFrame() {
    const QByteArray frame = packed(QByteArray(100000, 'x') + "end");
    QVERIFY(!unpacked(frame.left(frame.size() / 2)));
    QVERIFY(!unpacked(QByteArray()));
    QVERIFY(!unpacked("{\"data\": []}"));
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::PackedBytesTest)
#include "packed_bytes_test.moc"
