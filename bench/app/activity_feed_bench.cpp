// The activity feed over 30 revisions of 1,000 changes each: from the log's
// output to the first frame of the sheet showing them (records decoded, the
// screens' maps built, the sheet created and drawn), against its budget of
// 100 ms, with a minimal window's first frame measured in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>

#include <nlohmann/json.hpp>

#include "model/drive_model.hpp"
#include "model/history_model.hpp"

Q_IMPORT_QML_PLUGIN(OltoDrivePlugin)

namespace {

constexpr int kRevisions = 30;
constexpr int kChanges = 1000;
constexpr double kBudgetMilliseconds = 100;

nlohmann::json entry(const std::string& path, int version) {
  return {{"path", path},
          {"node_id", "f9f5358538147b8ed56f57eb1ac1b521"},
          {"version", "98b99f30873ece79da4348084f78b17" + std::to_string(version % 10)},
          {"node_version", version},
          {"kind", "file"},
          {"mode", 420},
          {"length", std::to_string(1000 + version)},
          {"content_id", "75ade9c8756a2e33fdfd02c540e121740ec0cf5dfc29b358d14b9178c7680fb9"},
          {"file_version", "cc418ba3-b3d0-4f7b-a23d-678d3e689798"}};
}

// A log reply as `olto-drive log --limit 30` prints it.
std::string logOutput() {
  nlohmann::json revisions = nlohmann::json::array();
  const char* actors[] = {"claude-code", "codex", "local-owner", "vm:build-runner-42", "cursor"};
  for (int revision = kRevisions; revision >= 1; --revision) {
    nlohmann::json changes = nlohmann::json::array();
    for (int change = 0; change < kChanges; ++change) {
      const std::string path = "src/module-" + std::to_string(change % 40) + "/file-" + std::to_string(change) + ".cpp";
      changes.push_back({{"operation", "write"}, {"before", entry(path, revision)}, {"after", entry(path, revision + 1)}});
    }
    revisions.push_back({{"sequence", std::to_string(revision)},
                         {"hash", std::string(64, 'a')},
                         {"parent_hash", std::string(64, 'b')},
                         {"tree_hash", std::string(64, 'c')},
                         {"timestamp", "2026-12-17T01:35:39.521051095Z"},
                         {"operation_id", "7b640991-83a7-4c6d-a267-eb9bf01aa357"},
                         {"actor", {{"actor", actors[revision % 5]}, {"session", "s"}, {"task", "t"}, {"summary", "work"}}},
                         {"changes", changes}});
  }
  return nlohmann::json{{"type", "revisions"}, {"data", revisions}}.dump(2);
}

struct Fixture {
  QQmlEngine* engine;
  QQmlComponent* feed;
  QQmlComponent* minimal;
  olto_app::DriveModel* drive;
  olto_app::HistoryModel* history;
  QByteArray output;
};
Fixture* fixture = nullptr;

// Creates a window from `component` and waits for its first frame; the
// milliseconds since `clock` started, or 0 when nothing was drawn.
double firstFrame(QQmlComponent& component, const QVariantMap& properties, QElapsedTimer& clock) {
  auto* window = qobject_cast<QQuickWindow*>(component.createWithInitialProperties(properties));
  if (window == nullptr) {
    fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return 0;
  }
  QEventLoop loop;
  double drawn = 0;
  QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
    drawn = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    loop.quit();
  });
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  delete window;
  QCoreApplication::processEvents();
  return drawn;
}

std::vector<double> feedTimes;
std::vector<double> decodeTimes;
std::vector<double> minimalTimes;

void BM_ActivityFeedOpens(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    fixture->history->applyLog(fixture->output);
    decodeTimes.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    const double milliseconds = firstFrame(
        *fixture->feed,
        {{QStringLiteral("driveModel"), QVariant::fromValue(static_cast<QObject*>(fixture->drive))},
         {QStringLiteral("historyModel"), QVariant::fromValue(static_cast<QObject*>(fixture->history))}},
        clock);
    if (milliseconds <= 0) {
      state.SkipWithError("the feed was not drawn");
      return;
    }
    state.SetIterationTime(milliseconds / 1000);
    feedTimes.push_back(milliseconds);
  }
}

void BM_MinimalWindow(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    const double milliseconds = firstFrame(*fixture->minimal, {}, clock);
    state.SetIterationTime(milliseconds / 1000);
    minimalTimes.push_back(milliseconds);
  }
}

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QGuiApplication application(argc, argv);
  QTemporaryDir home;
  olto_app::DriveModelOptions options;
  // No program: the sheet's own reload on appearing fails and changes nothing.
  options.locateProgram = [] { return QString(); };
  options.settingsFile = home.filePath(QStringLiteral("bench-settings.ini"));
  options.home = home.path();
  olto_app::DriveModel drive(std::move(options));
  olto_app::HistoryModel history(drive, {});
  qmlRegisterSingletonInstance("OltoDrive.Model", 1, 0, "DriveModel", &drive);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
  QQmlComponent feed(&engine);
  feed.setData("import QtQuick\nimport OltoDrive\nWindow { required property var driveModel; "
               "required property var historyModel; visible: true; width: 560; height: 500; "
               "ActivityFeedSheet { anchors.fill: parent; model: driveModel; history: historyModel } }\n",
               QUrl(QStringLiteral("file:///activity-feed-bench.qml")));
  QQmlComponent minimal(&engine);
  minimal.setData("import QtQuick\nimport QtQuick.Controls\nApplicationWindow { width: 560; height: 500; "
                  "visible: true }\n",
                  QUrl(QStringLiteral("file:///minimal-window-bench.qml")));
  if (!feed.isReady() || !minimal.isReady()) {
    fprintf(stderr, "%s%s\n", qPrintable(feed.errorString()), qPrintable(minimal.errorString()));
    return 1;
  }
  Fixture shown{&engine, &feed, &minimal, &drive, &history, QByteArray::fromStdString(logOutput())};
  fixture = &shown;

  benchmark::RegisterBenchmark("minimal_window_first_frame", BM_MinimalWindow)->UseManualTime()->Iterations(10)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("activity_feed_30x1000_opens", BM_ActivityFeedOpens)->UseManualTime()
      ->Iterations(10)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const double opened = median(feedTimes);
  const double bare = median(minimalTimes);
  printf("activity feed, %d revisions of %d changes (%zu bytes of log): opens in %.1f ms (median; budget %.0f ms, "
         "%s; records decoded in %.1f ms); a minimal window's first frame %.1f ms, ratio %.2f\n",
         kRevisions, kChanges, std::size_t(shown.output.size()), opened, kBudgetMilliseconds,
         opened <= kBudgetMilliseconds ? "met" : "MISSED", median(decodeTimes), bare, bare > 0 ? opened / bare : 0.0);
  return 0;
}
