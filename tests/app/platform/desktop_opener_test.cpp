// Hand-offs to the desktop against real child processes: a stand-in
// xdg-open on a PATH of its own that takes the target, says no application
// handles it (as xdg-open does without a file manager or browser), or keeps
// running; and no xdg-open at all.

#include "platform/desktop_opener.hpp"
#include "platform/folder_opener.hpp"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "support/fake_program.hpp"

namespace olto_app::platform {

using testing::writeFakeProgram;

class DesktopOpenerTest : public QObject {
  Q_OBJECT

 private slots:
  void saysWhenNothingTookTheTarget() {
    struct Case {
      const char* name;
      std::optional<QByteArray> xdgOpen;
      bool failed;
    };
    const QList<Case> cases = {
        {"no xdg-open", std::nullopt, true},
        {"no application handles it", "echo 'xdg-open: no method available for opening' >&2; exit 3", true},
        {"taken", "exit 0", false},
        {"a handler that keeps running", "exec /bin/sleep 30", false},
    };
    const QByteArray path = qgetenv("PATH");
    const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
    for (const Case& c : cases) {
      QTemporaryDir bin;
      const QString record = bin.filePath(QStringLiteral("handed"));
      if (c.xdgOpen) {
        writeFakeProgram(bin, QStringLiteral("xdg-open"), "printf '%s' \"$1\" >'" + record.toUtf8() + "'\n" + *c.xdgOpen);
      }
      qputenv("PATH", QFile::encodeName(bin.path()));
      int failures = 0;
      openWithDesktop(QUrl(QStringLiteral("https://quenlatch.example/device?code=AB CD")), [&failures] { ++failures; });
      if (c.failed) {
        QTRY_COMPARE_WITH_TIMEOUT(failures, 1, 10000);
      } else {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        QTest::qWait(200);
        QCOMPARE(failures, 0);
      }
      if (c.xdgOpen) {
        QFile handed(record);
        QVERIFY(handed.open(QIODevice::ReadOnly));
        QCOMPARE(handed.readAll(), QByteArray("https://quenlatch.example/device?code=AB%20CD"));
      }
      qInfo() << c.name << "failed:" << failures;
    }
  }

  // A folder goes as its path; anything but a folder is refused at once.
  void opensOnlyFolders() {
    const QByteArray path = qgetenv("PATH");
    const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("handed"));
    writeFakeProgram(bin, QStringLiteral("xdg-open"), "printf '%s' \"$1\" >'" + record.toUtf8() + "'; exit 3");
    qputenv("PATH", QFile::encodeName(bin.path()));
    QVERIFY(!openFolder(record + QStringLiteral(".missing"), [] { QFAIL("refused at once"); }));
    bool failed = false;
    QVERIFY(openFolder(bin.path(), [&failed] { failed = true; }));
    QTRY_VERIFY_WITH_TIMEOUT(failed, 10000);
    QFile handed(record);
    QVERIFY(handed.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(handed.readAll()), bin.path());
  }
};

}  // namespace olto_app::platform

QTEST_MAIN(olto_app::platform::DesktopOpenerTest)

#include "desktop_opener_test.moc"
