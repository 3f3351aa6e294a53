// Two windows of the app draw with one graphics context, on a real X
// server: a sheet's window makes no context of its own.

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtTest>

#include "qml/render_loop.hpp"

namespace olto_app {

class RenderLoopTest : public QObject {
  Q_OBJECT

  // The OpenGL context `window` drew its first frame with.
  static void* drawnWith(QQuickWindow& window) {
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.resize(200, 120);
    window.show();
    if (!swapped.wait(10000) && swapped.isEmpty()) {
      return nullptr;
    }
    return window.rendererInterface()->getResource(&window, QSGRendererInterface::OpenGLContextResource);
  }

 private slots:
  void aSecondWindowDrawsWithTheFirstsContext() {
    QQuickWindow main;
    QQuickWindow sheet;
    sheet.setTransientParent(&main);
    void* mainContext = drawnWith(main);
    if (main.rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL) {
      QSKIP("Qt Quick does not draw with OpenGL here");
    }
    QVERIFY(mainContext != nullptr);
    QCOMPARE(drawnWith(sheet), mainContext);
  }

  void aLoopTheUserChoseIsKept() {
    const QByteArray chosen = qgetenv("QSG_RENDER_LOOP");
    qputenv("QSG_RENDER_LOOP", QByteArrayLiteral("threaded"));
    drawWindowsWithOneContext();
    QCOMPARE(qgetenv("QSG_RENDER_LOOP"), QByteArray("threaded"));
    qputenv("QSG_RENDER_LOOP", chosen);
  }
};

}  // namespace olto_app

int main(int argc, char** argv) {
  // As the app does, before its application object.
  olto_app::drawWindowsWithOneContext();
  QGuiApplication application(argc, argv);
  olto_app::RenderLoopTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "render_loop_test.moc"
