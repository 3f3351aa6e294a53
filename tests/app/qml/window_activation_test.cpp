// Work that waits for the drive window, on a real X server: it runs once the
// window system made the window the active one, at once when it already is,
// and once only.

#include <QGuiApplication>
#include <QWindow>
#include <QtTest>

#include "qml/main_window.hpp"

namespace olto_app {

class WindowActivationTest : public QObject {
  Q_OBJECT

  static bool activated(QWindow& window) {
    window.show();
    window.requestActivate();
    return QTest::qWaitFor([&window] { return window.isActive(); }, 20000);
  }

 private slots:
  void runsOnceTheWindowIsActive() {
    QWindow window;
    window.resize(200, 120);
    int ran = 0;
    runWhenActive(window, [&ran] { ++ran; });
    runWhenActive(window, [&ran] { ++ran; });
    QCOMPARE(ran, 0);
    QVERIFY(activated(window));
    QCOMPARE(ran, 2);
    runWhenActive(window, [&ran] { ++ran; });
    QCOMPARE(ran, 3);

    // Made active again later, the window runs none of them again.
    QWindow other;
    other.resize(200, 120);
    QVERIFY(activated(other));
    QVERIFY(activated(window));
    QCOMPARE(ran, 3);
  }
};

}  // namespace olto_app

QTEST_MAIN(olto_app::WindowActivationTest)
#include "window_activation_test.moc"
