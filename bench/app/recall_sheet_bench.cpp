// The recall sheet over 10,000 memory documents: from the last keystroke of
// a word typed in two bursts to the first frame showing its hits, against
// its budget of the typing pause (0.28 s) plus one bare `recall` command
// (measured in the same run) plus one frame (16 ms). The workspace is built
// once through the command line and kept in the build tree.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include "model/agents/recall_model.hpp"
#include "model/app_models.hpp"
#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"
#include "model/session/sheet_router.hpp"
#include "qml/app_model_types.hpp"

// Links the statically built QML plugin into this executable, so that `import OltoDrive` in the
// component source in main can be resolved.
Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

namespace {

constexpr int kDocuments = 10000;
// Enters only the printed budget. Nothing here waits by it, so it has to be kept equal to the
// sheet's real typing pause by hand.
constexpr double kPauseMilliseconds = 280;
constexpr double kFrameMilliseconds = 16;

const QString kHome = QStringLiteral(OLTO_BENCH_FIXTURE_DIR) + QStringLiteral("/recall-10k-home");
const QString kWorkspace = kHome + QStringLiteral("/.quenlatch/workspace");

// Every word here is also in the vocabulary the notes are drawn from, so each query has documents
// to find. There are ten queries and ten iterations per benchmark, so one run of a benchmark asks
// each query once.
const QStringList kQueries = {
    QStringLiteral("journal replay"),    QStringLiteral("checkpoint sqlite"), QStringLiteral("grant profile"),
    QStringLiteral("vector recall"),     QStringLiteral("daemon mount"),      QStringLiteral("handoff decision"),
    QStringLiteral("conflict revision"), QStringLiteral("token budget"),      QStringLiteral("retry sync"),
    QStringLiteral("lexical semantic")};

// Returns without waiting for the program to start or finish. The caller owns the returned process
// and has to delete it.
QProcess* startProgram(const QStringList& arguments, const QByteArray& input = {}) {
  auto* process = new QProcess;
  process->start(QStringLiteral(OLTO_DRIVE_BINARY), QStringList{QStringLiteral("--workspace"), kWorkspace} + arguments);
  process->write(input);
  // Qt closes the channel once the pending input has been written, so a program reading standard
  // input gets the whole input and then end of file.
  process->closeWriteChannel();
  return process;
}

// Blocks for up to two minutes. A non-zero exit code becomes false, after the program's error
// output has been passed on.
bool runProgram(const QStringList& arguments, const QByteArray& input = {}) {
  std::unique_ptr<QProcess> process(startProgram(arguments, input));
  process->waitForFinished(120000);
  if (process->exitCode() != 0) {
    fprintf(stderr, "%s: %s\n", qPrintable(arguments.join(u' ')), process->readAllStandardError().constData());
    return false;
  }
  return true;
}

// 10,000 notes of 60 words each under memory/, written as the owner, four
// writers at a time; reused while its marker stands.
bool buildWorkspace() {
  // The marker is created as the very last step, so an interrupted build leaves none and the next
  // run starts again from an empty directory.
  const QString marker = kHome + QStringLiteral("/complete");
  if (QFile::exists(marker)) {
    return true;
  }
  QDir(kHome).removeRecursively();
  QDir().mkpath(kHome);
  static const QStringList words = QStringLiteral(
      "journal sqlite wal checkpoint replay handoff decision agent memory retry sync daemon mount fuse index "
      "vector recall token budget lexical semantic cursor claude codex owner grant profile stage publish conflict "
      "revision").split(u' ');
  // The steps depend on this order, and `||` stops at the first one that fails.
  if (!runProgram({QStringLiteral("init")}) ||
      !runProgram({QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("--passphrase-stdin")},
                  "a local owner credential\n") ||
      !runProgram({QStringLiteral("mkdir"), QStringLiteral("memory"), QStringLiteral("--actor"),
                   QStringLiteral("local-owner")})) {
    return false;
  }
  // The fixed seed gives every rebuild the same notes, which keeps figures from different builds
  // of the workspace comparable.
  QRandomGenerator random(1);
  const QString texts = kHome + QStringLiteral("/texts");
  QDir().mkpath(texts);
  std::vector<std::unique_ptr<QProcess>> running;
  for (int index = 0; index < kDocuments; ++index) {
    const QString name = QStringLiteral("note-%1.md").arg(index, 5, 10, QLatin1Char('0'));
    QStringList body;
    for (int word = 0; word < 60; ++word) {
      body.append(words[static_cast<int>(random.bounded(words.size()))]);
    }
    QFile text(texts + u'/' + name);
    text.open(QIODevice::WriteOnly);
    text.write(QStringLiteral("# Note %1\n%2\n").arg(index).arg(body.join(u' ')).toUtf8());
    // Closing flushes the text to disk before the writer started next opens the file.
    text.close();
    running.emplace_back(startProgram({QStringLiteral("write"), QStringLiteral("memory/") + name, QStringLiteral("--file"),
                                       text.fileName(), QStringLiteral("--actor"), QStringLiteral("local-owner")}));
    // Waits for a whole batch before starting the next. The second condition collects a last batch
    // of fewer than four, should the document count stop being a multiple of four.
    if (running.size() == 4 || index + 1 == kDocuments) {
      for (auto& process : running) {
        process->waitForFinished(120000);
        if (process->exitCode() != 0) {
          fprintf(stderr, "write failed: %s\n", process->readAllStandardError().constData());
          // Returning destroys the processes still in `running`, and QProcess kills a child that
          // is still alive when it is destroyed.
          return false;
        }
      }
      running.clear();
    }
    // At index 999 this prints 1000. As 1,000 is a multiple of four, the batch has just been
    // waited for and the number counts finished writes.
    if (index % 1000 == 999) {
      fprintf(stderr, "wrote %d memory documents\n", index + 1);
    }
  }
  QDir(texts).removeRecursively();
  // Opening for writing creates the file, and only its existence is tested later, so it stays
  // empty.
  QFile done(marker);
  return done.open(QIODevice::WriteOnly);
}

// Runs an event loop rather than sleeping, so timers, replies and drawing in the sheet go on
// during the pause.
void wait(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Sorts its own copy, so the caller's order is kept. With an even count it takes the upper middle
// value: of ten samples, index 5, the sixth smallest. No samples give 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Both hold milliseconds and outlive the benchmark functions, because main computes its summary
// from them after the run.
std::vector<double> commandTimes;
std::vector<double> sheetTimes;

void BM_RecallCommand(benchmark::State& state) {
  int turn = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QProcess> process(
        startProgram({QStringLiteral("recall"), QStringLiteral("--limit"), QStringLiteral("15"), QStringLiteral("--"),
                      kQueries[turn++ % kQueries.size()]}));
    process->waitForFinished(60000);
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    // The library expects seconds here, while the list for the summary takes milliseconds.
    state.SetIterationTime(seconds);
    commandTimes.push_back(seconds * 1000);
  }
}

// Borrows objects that live in main and owns none of them.
struct Sheet {
  olto_app::CommandSession& session;
  olto_app::DriveModel& drive;
  olto_app::RecallModel& recall;
  QQuickWindow* window;
  QObject* sheet;
  QObject* field;
};
// Benchmark functions receive only their state, so they reach the window through this pointer. It
// has to be set before the benchmarks run.
Sheet* sheet = nullptr;

// Types the query in two bursts (keys 40 ms apart, 150 ms between the
// bursts), then waits for the first frame after its hits arrived.
double lastKeyToHits(const QString& query) {
  QMetaObject::invokeMethod(sheet->sheet, "clearField");
  wait(50);
  // "journal replay" has 14 characters, so the split is 7: "journal" is the first burst, and the
  // long pause comes before the space.
  const qsizetype split = query.size() / 2;
  QElapsedTimer lastKey;
  for (qsizetype index = 0; index < query.size(); ++index) {
    wait(index == split ? 150 : 40);
    QMetaObject::invokeMethod(sheet->field, "insert", Q_ARG(int, static_cast<int>(index)),
                              Q_ARG(QString, query.mid(index, 1)));
    // Restarted after each character, so the value read later counts from the last one.
    lastKey.start();
  }
  QEventLoop loop;
  bool hits = false;
  double drawn = 0;
  // No events are processed between the last insert and this connection, so a reply delivered by
  // the event loop cannot slip past. Comparing the query keeps results for a partly typed text
  // from counting as hits.
  const auto arrived = QObject::connect(&sheet->recall, &olto_app::RecallModel::loadingChanged, &loop, [&] {
    hits = !sheet->recall.loading() && sheet->recall.query() == query && !sheet->recall.resultRecords().empty();
  });
  // With the loop as context object the handler runs in this thread, even if a render thread emits
  // the signal. Frames swapped before the hits arrived are passed over.
  const auto swapped = QObject::connect(sheet->window, &QQuickWindow::frameSwapped, &loop, [&] {
    if (hits) {
      drawn = static_cast<double>(lastKey.nsecsElapsed()) / 1e6;
      loop.quit();
    }
  });
  // Ends the wait after 30 seconds at the latest. `drawn` is then still 0, which the caller takes
  // as failure.
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  QObject::disconnect(arrived);
  QObject::disconnect(swapped);
  return drawn;
}

std::vector<double> bridgeTimes;

// The same command through the app's bridge, as the model runs it.
void BM_RecallThroughBridge(benchmark::State& state) {
  int turn = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    // The callback ends the loop whatever the outcome holds, so this measures the round trip and
    // not whether hits were found.
    sheet->session.run(
        sheet->drive.base() + QStringList{QStringLiteral("recall"), QStringLiteral("--limit"), QStringLiteral("15"),
                                          QStringLiteral("--"), kQueries[turn++ % kQueries.size()]},
        &loop, [&loop](const olto_app::bridge::CommandOutcome&) { loop.quit(); });
    loop.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    state.SetIterationTime(seconds);
    bridgeTimes.push_back(seconds * 1000);
  }
}

void BM_RecallSheetLastKeyToHits(benchmark::State& state) {
  int turn = 0;
  for (auto _ : state) {
    const double milliseconds = lastKeyToHits(kQueries[turn++ % kQueries.size()]);
    if (milliseconds <= 0) {
      // Marks the whole benchmark as failed, and the function has to leave the loop itself. Times
      // from earlier iterations stay in the list.
      state.SkipWithError("no hits drawn");
      return;
    }
    state.SetIterationTime(milliseconds / 1000);
    sheetTimes.push_back(milliseconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The environment is set before the application object exists, because Qt reads its platform
  // from it, and before any program is started, because child processes inherit it.
  qputenv("HOME", kHome.toUtf8());
  qputenv("OLTO_DRIVE_AUTH_FILE", "1");
  qunsetenv("QUENLATCH_WORKSPACE");
  qunsetenv("QUENLATCH_MOUNT_PATH");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QGuiApplication application(argc, argv);
  if (!buildWorkspace()) {
    fprintf(stderr, "could not build the workspace of %d memory documents\n", kDocuments);
    return 1;
  }
  olto_app::CommandSessionOptions sessionOptions;
  // Names the same binary that startProgram runs, so the direct and the bridged figures compare
  // one program.
  sessionOptions.locateProgram = [] { return QStringLiteral(OLTO_DRIVE_BINARY); };
  olto_app::CommandSession session(std::move(sessionOptions));
  olto_app::SheetRouter sheets;
  olto_app::DriveModelOptions options;
  options.settingsFile = kHome + QStringLiteral("/bench-settings.ini");
  options.home = kHome;
  olto_app::DriveModel drive(session, std::move(options));
  olto_app::AppModels models(session, sheets, drive, {});
  olto_app::provideToQml(models);
  olto_app::RecallModel& recall = models.recall;
  // Declared after the models, so it is destroyed before them and no QML object outlives what it
  // is bound to.
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent component(&engine);
  component.setData("import QtQuick\nimport OltoDrive\nWindow { required property var driveModel; "
                    "required property var recallModel; visible: true; width: 560; height: 500; "
                    "RecallSheet { objectName: \"sheet\"; anchors.fill: parent; model: driveModel; "
                    "recall: recallModel } }\n",
                    QUrl(QStringLiteral("file:///recall-sheet-bench.qml")));
  if (!component.isReady()) {
    fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  // The component declares both models as required properties, so they have to be supplied at
  // creation and cannot be set afterwards.
  auto* window = qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
      {{QStringLiteral("driveModel"), QVariant::fromValue(static_cast<QObject*>(&drive))},
       {QStringLiteral("recallModel"), QVariant::fromValue(static_cast<QObject*>(&recall))}}));
  if (window == nullptr) {
    fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 1;
  }
  QObject* sheetItem = window->findChild<QObject*>(QStringLiteral("sheet"));
  // Lives on main's stack until after the benchmarks have run, which keeps the global pointer
  // valid for them.
  Sheet shown{session, drive, recall, window, sheetItem, window->findChild<QObject*>(QStringLiteral("queryField"))};
  sheet = &shown;
  // The workspace's daemon is warm before anything is measured.
  runProgram({QStringLiteral("recall"), QStringLiteral("--"), QStringLiteral("warm")});
  // Gives the new window time to load and draw its first frames outside the measurement.
  wait(500);

  // Manual time makes the library use the values passed to SetIterationTime, leaving out the
  // clearing and typing between measurements.
  benchmark::RegisterBenchmark("recall_command_10k", BM_RecallCommand)->UseManualTime()->Iterations(10)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("recall_through_bridge_10k", BM_RecallThroughBridge)->UseManualTime()
      ->Iterations(10)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("recall_sheet_last_key_to_hits_10k", BM_RecallSheetLastKeyToHits)->UseManualTime()
      ->Iterations(10)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double command = median(commandTimes);
  const double sheetMedian = median(sheetTimes);
  const double worst = sheetTimes.empty() ? 0 : *std::max_element(sheetTimes.begin(), sheetTimes.end());
  // With a command median of 120 ms the budget is 280 + 120 + 16 = 416 ms, and a sheet median of
  // 208 ms is then printed as 0.50.
  const double budget = kPauseMilliseconds + command + kFrameMilliseconds;
  printf("recall over %d memory documents: bare command %.1f ms, through the app's bridge %.1f ms (medians)\n",
         kDocuments, command, median(bridgeTimes));
  printf("last keystroke to hits drawn: median %.1f ms, worst %.1f ms; budget %.1f ms (0.28 s + command + 16 ms); "
         "median/budget %.2f\n",
         sheetMedian, worst, budget, budget > 0 ? sheetMedian / budget : 0);
  runProgram({QStringLiteral("shutdown")});
  // The window was created without a parent and is deleted here, while the engine and the models
  // it uses still exist.
  delete window;
  return 0;
}
