// Qt Quick draws in software where the system has no GPU, and as the user
// chose where they did.

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QtTest>

#include "qml/software_drawing.hpp"

namespace olto_app {

// Checks the GPU probe against made-up device directories, then checks which backend a real window
// of this program got. The second test rests on main(), which makes the choice before any window
// exists. Both tests depend on the environment, so the first one puts back the variable it
// changes.
class SoftwareDrawingTest : public QObject {
  Q_OBJECT

 private slots:
  void findsAGpuByItsDevice() {
    // A card node alone is no GPU, while a render node or "nvidiactl" is. With the same render
    // node, "1" and "true" turn the answer to false, but "0" and an empty value leave it true.
    const struct {
      QStringList devices;
      QByteArray software;
      bool gpu;
    } cases[] = {
        {{}, {}, false},
        {{QStringLiteral("dri/card0")}, {}, false},
        {{QStringLiteral("dri/card0"), QStringLiteral("dri/renderD128")}, {}, true},
        {{QStringLiteral("nvidiactl")}, {}, true},
        {{QStringLiteral("dri/renderD128")}, QByteArrayLiteral("1"), false},
        {{QStringLiteral("dri/renderD128")}, QByteArrayLiteral("true"), false},
        {{QStringLiteral("dri/renderD128")}, QByteArrayLiteral("0"), true},
    };
    const QByteArray chosen = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    for (const auto& each : cases) {
      QTemporaryDir devices;
      // Opening a file does not make its parent directory, so "dri" has to exist before the device
      // files.
      QDir(devices.path()).mkpath(QStringLiteral("dri"));
      for (const QString& device : each.devices) {
        QFile(devices.filePath(device)).open(QIODevice::WriteOnly);
      }
      qputenv("LIBGL_ALWAYS_SOFTWARE", each.software);
      QCOMPARE(hasGpuDevice(devices.path()), each.gpu);
    }
    qputenv("LIBGL_ALWAYS_SOFTWARE", chosen);
  }

  // The choice main() made, as the app does, holds for the windows.
  void drawsInSoftwareOnlyWithoutAGpuOrAChoice() {
    QQuickWindow window;
    QSignalSpy swapped(&window, &QQuickWindow::frameSwapped);
    window.resize(200, 120);
    window.show();
    // The first frame may be swapped before wait() starts listening, and wait() would then time
    // out; the spy's own list covers that case.
    QVERIFY(swapped.wait(10000) || !swapped.isEmpty());
    const bool software = window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    const bool chose = qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
    // With a backend named in the environment there is nothing to compare.
    if (!chose) {
      QCOMPARE(software, !hasGpuDevice());
    }
  }
};

}  // namespace olto_app

int main(int argc, char** argv) {
  olto_app::drawInSoftwareWithoutAGpu();
  QGuiApplication application(argc, argv);
  olto_app::SoftwareDrawingTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "software_drawing_test.moc"
