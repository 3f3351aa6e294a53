// The drive window's longest gap between frames while a command runs for
// 5 s: the window made as the app makes it, in this process (offscreen,
// software rendering), with a stand-in program whose `wait` sleeps, and
// redrawn on every frame. Against one frame interval (16.7 ms).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include "model/app_models.hpp"
#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"
#include "model/session/sheet_router.hpp"
#include "qml/app_model_types.hpp"
#include "qml/main_window.hpp"

// A statically linked QML plugin has to be imported by name, or its module is not registered with
// the engine.
Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

namespace {

using olto_app::DriveModel;
using olto_app::DriveModelOptions;

void report(const QByteArray& line) {
  fputs(line.constData(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

// Child: the drive window with `program`; once an overview is on screen it
// runs a 5 s command and prints the longest gap between frames.
int runDriveWindow(int argc, char** argv, const QString& program) {
  QGuiApplication application(argc, argv);
  olto_app::CommandSessionOptions sessionOptions;
  sessionOptions.locateProgram = [program] { return program; };
  olto_app::CommandSession session(std::move(sessionOptions));
  olto_app::SheetRouter sheets;
  DriveModelOptions options;
  options.settingsFile = QDir::home().filePath(QStringLiteral("bench-settings.ini"));
  options.awaitFirstFrame = true;
  DriveModel model(session, std::move(options));
  // The app's whole set of models: its window loads nothing without them.
  olto_app::AppModels models(session, sheets, model, {});
  olto_app::provideToQml(models);
  models.start();
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  // Declared after the engine and the models, so it is destroyed before them when this function
  // returns.
  std::unique_ptr<QQuickWindow> window;
  bool started = false;
  QElapsedTimer frameClock;
  qint64 longestGap = 0;
  olto_app::makeMainWindow(engine, model, [&](std::unique_ptr<QQuickWindow> made) {
    window = std::move(made);
    if (!window) {
      QCoreApplication::exit(1);
      return;
    }
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, &application, [&] {
      // The first frame with an overview loaded starts the command, once. The same call then goes
      // on to the block below, where the clock is now valid, which records a gap near zero and
      // requests the next frame.
      if (!started && model.loaded() && model.overviewRecord()) {
        started = true;
        session.perform(QStringLiteral("Waiting…"), {QStringLiteral("wait")}, std::nullopt);
        frameClock.start();
        // Half a second longer than the command's sleep, so the frames around its end are measured
        // too.
        QTimer::singleShot(5500, &application, [&] {
          report("gap " + QByteArray::number(longestGap));
          QCoreApplication::exit(0);
        });
      }
      if (frameClock.isValid()) {
        // `restart` returns the milliseconds since the previous frame and begins the next gap.
        // Frames at 0, 17, 34 and 84 ms give 17, 17 and 50, so 50 is kept.
        longestGap = std::max(longestGap, frameClock.restart());
        // Without a new request an unchanged window would stop drawing, and the gap would show
        // idleness instead of a blocked thread.
        window->update();
      }
    });
    // Until the clock runs nothing else here asks for frames, so a changed overview requests the
    // one whose handler can start the command.
    QObject::connect(&model, &DriveModel::overviewChanged, window.get(), [&] { window->update(); });
  });
  return QGuiApplication::exec();
}

// Prepares a private HOME and workspace, then runs this same executable as a child that shows the
// window, and reads the gap from the child's "gap " line.
void LongestFrameGapWhileACommandRunsFiveSeconds(benchmark::State& state) {
  QTemporaryDir root;
  const QString home = root.filePath(QStringLiteral("home"));
  QDir().mkpath(home);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("OLTO_DRIVE_AUTH_FILE"), QStringLiteral("1"));
  const QString workspace = home + QStringLiteral("/.quenlatch/workspace");
  const auto runProgram = [&](const QStringList& arguments) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OLTO_DRIVE_BINARY), QStringList{QStringLiteral("--workspace"), workspace} + arguments);
    program.waitForFinished(120000);
  };
  runProgram({QStringLiteral("init")});
  const QString slow = root.filePath(QStringLiteral("slow-olto-drive"));
  QFile script(slow);
  script.open(QIODevice::WriteOnly);
  // Only a first argument of `wait` sleeps; everything else goes to the real program. `exec`
  // replaces the shell, so signals and the exit status are the real program's own.
  script.write(QStringLiteral("#!/bin/sh\nif [ \"$1\" = wait ]; then sleep 5; exit 0; fi\nexec '%1' \"$@\"\n")
                   .arg(QStringLiteral(OLTO_DRIVE_BINARY))
                   .toUtf8());
  // Flushes the text and drops the write handle; Linux refuses to execute a file that is still
  // open for writing.
  script.close();
  script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  double gap = 0;
  for (auto _ : state) {
    QProcess child;
    QProcessEnvironment childEnvironment = environment;
    childEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    childEnvironment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    child.setProcessEnvironment(childEnvironment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-drive"), slow});
    child.waitForFinished(120000);
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
      if (line.startsWith("gap ")) {
        gap = line.mid(4).toDouble();
      }
    }
    // The library takes seconds: a gap of 25 ms is passed as 0.025.
    state.SetIterationTime(gap / 1000.0);
  }
  // Must run before `root` goes out of scope and deletes the workspace.
  runProgram({QStringLiteral("shutdown")});
  state.counters["longest_gap_ms"] = gap;
  state.counters["frame_interval_ms"] = 1000.0 / 60.0;
}
// Manual time makes the reported figure the gap and not the child's run time. One iteration is
// set, since each lasts over five seconds.
BENCHMARK(LongestFrameGapWhileACommandRunsFiveSeconds)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Decided before any application object exists: a process may have only one, and the child needs
  // a QGuiApplication where the parent makes do with a QCoreApplication.
  if (argc >= 3 && qstrcmp(argv[1], "--child-drive") == 0) {
    return runDriveWindow(argc, argv, QString::fromLocal8Bit(argv[2]));
  }
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
