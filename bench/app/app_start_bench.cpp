// The desktop app against a minimal Qt Quick Controls window, in one run:
// start to the first frame showing a real overview (against the minimal
// window's start plus one `overview` command), resident memory after start,
// the longest gap between frames while a command runs for 5 s, and the
// wake-ups of an idle app between refreshes. Each figure is measured in a
// child process of this program so both sides start cold alike.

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
#include <QtQml/qqml.h>

#include "model/app_models.hpp"
#include "model/drive_model.hpp"
#include "qml/main_window.hpp"

Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

namespace {

using olto_app::DriveModel;
using olto_app::DriveModelOptions;

constexpr char kMinimalWindow[] =
    "import QtQuick\nimport QtQuick.Controls\nApplicationWindow { width: 416; height: 560; visible: true }\n";

qint64 residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  status.open(QIODevice::ReadOnly);
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) {
      return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
  }
  return 0;
}

qint64 contextSwitches() {
  QFile status(QStringLiteral("/proc/self/status"));
  status.open(QIODevice::ReadOnly);
  qint64 switches = 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:")) {
      switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
  }
  return switches;
}

void report(const QByteArray& line) {
  fputs(line.constData(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

QQuickWindow* firstWindow(QQmlApplicationEngine& engine) {
  return engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
}

// Lets the launch work settle (the loads after the first frame end within
// it), then prints the context switches of the next 10 s, all before the
// first 30 s refresh tick, and ends the child.
void reportIdleSwitches(QCoreApplication& application) {
  QTimer::singleShot(5000, &application, [&application] {
    const qint64 before = contextSwitches();
    QTimer::singleShot(10000, &application, [before] {
      report("switches " + QByteArray::number(contextSwitches() - before));
      QCoreApplication::exit(0);
    });
  });
}

// Child: the minimal window; prints its resident memory at its first frame,
// with "idle" then its context switches.
int runMinimalWindow(int argc, char** argv, bool idle) {
  QGuiApplication application(argc, argv);
  QQmlApplicationEngine engine;
  engine.loadData(kMinimalWindow);
  QQuickWindow* window = firstWindow(engine);
  bool reported = false;
  QObject::connect(window, &QQuickWindow::frameSwapped, &application, [&] {
    if (reported) {
      return;
    }
    reported = true;
    report("ready " + QByteArray::number(residentKiB()));
    if (idle) {
      reportIdleSwitches(application);
    } else {
      QCoreApplication::exit(0);
    }
  });
  return QGuiApplication::exec();
}

DriveModelOptions benchOptions(const QString& program) {
  DriveModelOptions options;
  options.locateProgram = [program] { return program; };
  options.settingsFile = QDir::home().filePath(QStringLiteral("bench-settings.ini"));
  options.awaitFirstFrame = true;
  return options;
}

// Child: the drive window with the real program; prints at the first frame
// after an overview was applied. With "frames", it then runs a 5 s command
// and prints the longest gap between frames; with "idle", it waits and prints
// its context switches.
int runDriveWindow(int argc, char** argv, const QString& program, const QString& mode) {
  QGuiApplication application(argc, argv);
  DriveModel model(benchOptions(program));
  // The app's whole set of models: its window loads nothing without them.
  olto_app::AppModels models(model, {});
  models.registerForQml();
  // As the app does: the first overview's command runs while the window loads.
  models.start();
  QQmlApplicationEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  std::unique_ptr<QQuickWindow> window;
  bool reported = false;
  QElapsedTimer frameClock;
  qint64 longestGap = 0;
  olto_app::makeMainWindow(engine, model, [&](std::unique_ptr<QQuickWindow> made) {
    window = std::move(made);
    if (!window) {
      QCoreApplication::exit(1);
      return;
    }
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, &application, [&] {
      if (!reported && model.loaded() && model.overview().isValid()) {
        reported = true;
        report("ready " + QByteArray::number(residentKiB()));
        if (mode == QStringLiteral("frames")) {
          model.perform(QStringLiteral("Waiting…"), {QStringLiteral("wait")}, std::nullopt);
          frameClock.start();
          QTimer::singleShot(5500, &application, [&] {
            report("gap " + QByteArray::number(longestGap));
            QCoreApplication::exit(0);
          });
        } else if (mode == QStringLiteral("idle")) {
          reportIdleSwitches(application);
        } else {
          QCoreApplication::exit(0);
        }
      }
      if (frameClock.isValid()) {
        longestGap = std::max(longestGap, frameClock.restart());
        window->update();
      }
    });
    // The frame that shows the overview: the screens render it on the change.
    QObject::connect(&model, &DriveModel::overviewChanged, window.get(), [&] { window->update(); });
  });
  return QGuiApplication::exec();
}

struct ChildRun {
  double milliseconds = 0;
  QList<QByteArray> lines;
};

// This process's environment in the bench's private HOME, with the file
// credential store there: every olto-drive of the bench, its daemon's
// `shutdown` included, runs under it.
QProcessEnvironment homeEnvironment(const QString& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home);
  environment.insert(QStringLiteral("OLTO_DRIVE_AUTH_FILE"), QStringLiteral("1"));
  return environment;
}

// Runs this program as a child in the bench's private HOME.
ChildRun runChild(const QStringList& arguments, const QString& home) {
  QProcess child;
  QProcessEnvironment environment = homeEnvironment(home);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  child.setProcessEnvironment(environment);
  QElapsedTimer clock;
  clock.start();
  child.start(QCoreApplication::applicationFilePath(), arguments);
  ChildRun run;
  while (child.state() != QProcess::NotRunning || child.canReadLine()) {
    if (!child.canReadLine() && !child.waitForReadyRead(60000)) {
      break;
    }
    while (child.canReadLine()) {
      const QByteArray line = child.readLine().trimmed();
      if (line.startsWith("ready")) {
        run.milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      }
      run.lines.append(line);
    }
  }
  child.waitForFinished(60000);
  return run;
}

double field(const ChildRun& run, const char* name) {
  for (const QByteArray& line : run.lines) {
    if (line.startsWith(name)) {
      return line.split(' ').value(1).toDouble();
    }
  }
  return 0;
}

struct BenchHome {
  QTemporaryDir root;
  QString home = root.filePath(QStringLiteral("home"));
  QString workspace = home + QStringLiteral("/.quenlatch/workspace");

  BenchHome() {
    QDir().mkpath(home);
    runProgram({QStringLiteral("init")});
  }
  ~BenchHome() { runProgram({QStringLiteral("shutdown")}); }

  double overviewMilliseconds() const {
    return runProgram({QStringLiteral("overview"), QStringLiteral("--destination"), home + QStringLiteral("/OltoDrive")});
  }

  // olto-drive on the bench's workspace, in its home; the milliseconds from its start to its end.
  double runProgram(const QStringList& arguments) const {
    QProcess program;
    program.setProcessEnvironment(homeEnvironment(home));
    QElapsedTimer clock;
    clock.start();
    program.start(QStringLiteral(OLTO_DRIVE_BINARY), QStringList{QStringLiteral("--workspace"), workspace} + arguments);
    program.waitForFinished(120000);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
  }
};

void StartToFirstFrameWithOverview(benchmark::State& state) {
  BenchHome home;
  double minimal = 0, overview = 0, drive = 0, minimalKiB = 0, driveKiB = 0;
  for (auto _ : state) {
    const ChildRun minimalRun = runChild({QStringLiteral("--child-minimal")}, home.home);
    overview = home.overviewMilliseconds();
    const ChildRun driveRun =
        runChild({QStringLiteral("--child-drive"), QStringLiteral(OLTO_DRIVE_BINARY), QStringLiteral("start")},
                 home.home);
    minimal = minimalRun.milliseconds;
    drive = driveRun.milliseconds;
    minimalKiB = field(minimalRun, "ready");
    driveKiB = field(driveRun, "ready");
    state.SetIterationTime(drive / 1000.0);
  }
  state.counters["minimal_ms"] = minimal;
  state.counters["overview_ms"] = overview;
  state.counters["app_ms"] = drive;
  state.counters["start_ratio"] = drive / (minimal + overview);
  state.counters["minimal_rss_KiB"] = minimalKiB;
  state.counters["app_rss_KiB"] = driveKiB;
  state.counters["rss_ratio"] = driveKiB / minimalKiB;
}
BENCHMARK(StartToFirstFrameWithOverview)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void LongestFrameGapWhileACommandRunsFiveSeconds(benchmark::State& state) {
  BenchHome home;
  const QString slow = home.root.filePath(QStringLiteral("slow-olto-drive"));
  QFile script(slow);
  script.open(QIODevice::WriteOnly);
  script.write(QStringLiteral("#!/bin/sh\nif [ \"$1\" = wait ]; then sleep 5; exit 0; fi\nexec '%1' \"$@\"\n")
                   .arg(QStringLiteral(OLTO_DRIVE_BINARY))
                   .toUtf8());
  script.close();
  script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  double gap = 0;
  for (auto _ : state) {
    const ChildRun run = runChild({QStringLiteral("--child-drive"), slow, QStringLiteral("frames")}, home.home);
    gap = field(run, "gap");
    state.SetIterationTime(gap / 1000.0);
  }
  state.counters["longest_gap_ms"] = gap;
  state.counters["frame_interval_ms"] = 1000.0 / 60.0;
}
BENCHMARK(LongestFrameGapWhileACommandRunsFiveSeconds)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void IdleWakeUps(benchmark::State& state) {
  BenchHome home;
  double app = 0, minimal = 0;
  for (auto _ : state) {
    minimal = field(runChild({QStringLiteral("--child-minimal"), QStringLiteral("idle")}, home.home), "switches");
    app = field(
        runChild({QStringLiteral("--child-drive"), QStringLiteral(OLTO_DRIVE_BINARY), QStringLiteral("idle")}, home.home),
        "switches");
    state.SetIterationTime(30.0);
  }
  state.counters["app_switches_in_10s"] = app;
  state.counters["minimal_switches_in_10s"] = minimal;
}
BENCHMARK(IdleWakeUps)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && qstrcmp(argv[1], "--child-minimal") == 0) {
    return runMinimalWindow(argc, argv, argc >= 3 && qstrcmp(argv[2], "idle") == 0);
  }
  if (argc >= 4 && qstrcmp(argv[1], "--child-drive") == 0) {
    return runDriveWindow(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  }
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
