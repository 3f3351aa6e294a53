// The minimal program the desktop app is measured against: a Qt Quick
// Controls window with one label that shows what one `olto-drive overview`
// prints, the command started before the window loads as the app starts its
// own. With OLTODRIVE_REPORT_FRAMES set it prints "frame overview" once its
// first frame showing that output is out, as the app does.
//
// app_start_peer PROGRAM WORKSPACE DESTINATION

#include <cstdio>

#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace {

constexpr char kWindow[] = R"(import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 416
    height: 560
    visible: true
    title: "Minimal"
    property alias shown: label.text
    Label {
        id: label
        anchors.fill: parent
        anchors.margins: 12
        wrapMode: Text.WrapAnywhere
        textFormat: Text.PlainText
        text: "Loading…"
    }
}
)";

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 4) {
    fprintf(stderr, "usage: app_start_peer PROGRAM WORKSPACE DESTINATION\n");
    return 2;
  }
  const bool report = !qEnvironmentVariableIsEmpty("OLTODRIVE_REPORT_FRAMES");
  QProcess overview;
  overview.start(QString::fromLocal8Bit(argv[1]),
                 {QStringLiteral("--workspace"), QString::fromLocal8Bit(argv[2]), QStringLiteral("overview"),
                  QStringLiteral("--destination"), QString::fromLocal8Bit(argv[3])});
  QQmlApplicationEngine engine;
  engine.loadData(kWindow);
  auto* window = engine.rootObjects().isEmpty() ? nullptr
                                                : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
  if (window == nullptr) {
    return 1;
  }
  bool shown = false;
  bool reported = false;
  QObject::connect(&overview, &QProcess::finished, window, [&] {
    window->setProperty("shown", QString::fromUtf8(overview.readAllStandardOutput()));
    shown = true;
  });
  // The render thread may send it: answered on this thread, as the app does.
  QObject::connect(window, &QQuickWindow::frameSwapped, &application, [&] {
    if (shown && report && !reported) {
      reported = true;
      fputs("frame overview\n", stdout);
      fflush(stdout);
    }
  });
  return QGuiApplication::exec();
}
