// The desktop app `oltodrive` against a minimal Qt Quick Controls program
// (app_start_peer) that runs one `olto-drive overview` and shows what it
// prints. Both start as child processes under one private X display
// (Xvfb), session bus and HOME with the same environment, the workspace's
// daemon already running, alternating (the order swapped each round) after
// one unmeasured start of each. Each reports its first frame showing the
// overview with one line; its resident memory is read from /proc once it
// has settled (a second without CPU or children). Then three alternating
// starts of each count the main thread's wake-ups in 10 idle seconds. All
// of it with Qt's default scene graph, then the figures again with the
// software one.
//
// OLTO_BENCH_APP_ROUNDS sets the rounds (10).

#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "app_bench_desktop.hpp"
#include "support/rounds.hpp"

namespace {

using olto_bench::AppBenchDesktop;
using olto_bench::DesktopProgram;

constexpr int kFiles = 3000;
constexpr int kIdleRounds = 3;
constexpr int kIdleMilliseconds = 10000;

struct Start {
  double milliseconds = -1;
  double residentMiB = 0;
};

Start measureStart(std::unique_ptr<DesktopProgram> program) {
  Start start;
  start.milliseconds = program->millisecondsUntil("frame overview");
  if (start.milliseconds >= 0) {
    program->waitUntilSettled();
    start.residentMiB = static_cast<double>(program->residentKiB()) / 1024;
  }
  return start;
}

double idleWakeUps(std::unique_ptr<DesktopProgram> program) {
  if (program->millisecondsUntil("frame overview") < 0) {
    return -1;
  }
  program->waitUntilSettled();
  const qint64 before = program->contextSwitches();
  QEventLoop idle;
  QTimer::singleShot(kIdleMilliseconds, &idle, &QEventLoop::quit);
  idle.exec();
  return static_cast<double>(program->contextSwitches() - before);
}

// Alternating rounds under the scene graph backend set, their summaries printed.
bool measureStarts(AppBenchDesktop& desktop, int rounds, const char* backend) {
  // Unmeasured: the first start checks for a release and remembers its fonts.
  measureStart(desktop.startApp());
  measureStart(desktop.startPeer());
  const std::string drawing(backend);
  bench_support::Rounds starts(drawing + ": start to the first frame showing the overview", "ms", "the minimal program");
  bench_support::Rounds memory(drawing + ": resident memory once settled", "MiB", "the minimal program");
  bench_support::Rounds overviews(drawing + ": one overview alone", "ms");
  for (int round = 0; round < rounds; ++round) {
    Start app, peer;
    if (round % 2 == 0) {
      app = measureStart(desktop.startApp());
      peer = measureStart(desktop.startPeer());
    } else {
      peer = measureStart(desktop.startPeer());
      app = measureStart(desktop.startApp());
    }
    if (app.milliseconds < 0 || peer.milliseconds < 0) {
      fprintf(stderr, "app_start_bench: round %d: no first frame (app %.0f, peer %.0f)\n", round + 1,
              app.milliseconds, peer.milliseconds);
      return false;
    }
    const double overview = desktop.runProgram(
        {QStringLiteral("overview"), QStringLiteral("--destination"), desktop.destination()});
    printf("%s round %2d: first frame app %6.1f ms, peer %6.1f ms; resident app %5.1f MiB, peer %5.1f MiB; "
           "overview alone %5.1f ms\n",
           backend, round + 1, app.milliseconds, peer.milliseconds, app.residentMiB, peer.residentMiB, overview);
    fflush(stdout);
    starts.add(app.milliseconds, peer.milliseconds);
    memory.add(app.residentMiB, peer.residentMiB);
    overviews.add(overview);
  }
  printf("%s, %d cores\n", backend, QThread::idealThreadCount());
  starts.print();
  memory.print();
  overviews.print();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const int rounds =
      qEnvironmentVariableIsSet("OLTO_BENCH_APP_ROUNDS") ? qEnvironmentVariableIntValue("OLTO_BENCH_APP_ROUNDS") : 10;
  AppBenchDesktop desktop(kFiles);
  if (!desktop.failure().isEmpty()) {
    fprintf(stderr, "app_start_bench: %s\n", qPrintable(desktop.failure()));
    return 1;
  }
  // Each program's own choice (without a GPU, as on Xvfb, the app draws in
  // software and the peer with OpenGL through Mesa's CPU rasteriser), then
  // both with OpenGL, then both in software, whose figures leave out the
  // OpenGL driver's memory.
  for (const AppBenchDesktop::Drawing drawing : AppBenchDesktop::kDrawings) {
    desktop.setDrawing(drawing);
    if (!measureStarts(desktop, rounds, desktop.drawingName())) {
      return 1;
    }
  }
  desktop.setDrawing(AppBenchDesktop::Drawing::OwnChoice);
  std::vector<double> appSwitches, peerSwitches;
  for (int round = 0; round < kIdleRounds; ++round) {
    appSwitches.push_back(idleWakeUps(desktop.startApp()));
    peerSwitches.push_back(idleWakeUps(desktop.startPeer()));
  }
  printf("  main thread wake-ups in %d idle s (%d rounds): app %.0f, peer %.0f\n", kIdleMilliseconds / 1000,
         kIdleRounds, bench_support::quantile(appSwitches, 0.5), bench_support::quantile(peerSwitches, 0.5));
  return 0;
}
