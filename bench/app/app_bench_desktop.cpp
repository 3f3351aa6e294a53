/*
 * Builds a throwaway desktop for the benchmarks and runs programs inside it, measuring them from
 * outside. The constructor starts the display, then the bus, then fills the workspace, stopping at
 * the first failure, whose text stays in `failure_`. Programs get their settings from
 * `environment()`, so the display name and bus address must be known before one is started. Short
 * commands go through `runProgram`, which blocks until they end; long-lived ones become a
 * `DesktopProgram`, whose waits run a nested event loop over its output and /proc. Every wait has
 * a time limit.
 */
#include "app_bench_desktop.hpp"

#include <functional>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace olto_bench {

namespace {

// The limit of each single wait: a helper's first line, an awaited output line, or settling.
// Consecutive waits each get the full 60 s.
constexpr int kWaitMilliseconds = 60000;

// One field of /proc/PID/status ("VmRSS", "voluntary_ctxt_switches"), as a number.
qint64 statusField(qint64 pid, const QByteArray& name) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) {
    return 0;
  }
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(name + ':')) {
      // For "VmRSS:   123456 kB" the rest after the colon is trimmed and cut at the space, so
      // 123456 is returned and the unit dropped.
      return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
  }
  return 0;
}

// The CPU ticks all its threads used, and whether any of them has a child.
struct Activity {
  qint64 ticks = 0;
  bool children = false;
  bool operator==(const Activity&) const = default;
};

// A process that is gone yields zero ticks and no children, so successive readings of it are equal
// and count as quiet.
Activity activityOf(qint64 pid) {
  Activity activity;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (stat.open(QIODevice::ReadOnly)) {
    // The fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    const QByteArray line = stat.readAll();
    // The command name may itself hold spaces or parentheses, hence the last ")". Skipping two
    // characters passes ") ", so index 0 is the state letter and 11 and 12 are utime and stime.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    activity.ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
  }
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    // The kernel lists children under the thread that created them, so every task has to be looked
    // at, not just the main one.
    QFile children(tasks.filePath(task + QStringLiteral("/children")));
    if (children.open(QIODevice::ReadOnly) && !children.readAll().trimmed().isEmpty()) {
      activity.children = true;
    }
  }
  return activity;
}

// Runs events until `done` holds (checked every 20 ms) or `milliseconds` pass.
void runEventsUntil(const std::function<bool()>& done, int milliseconds) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) {
      loop.quit();
    }
  });
  poll.start(20);
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  // A condition that already holds never enters the loop. Running out of time is not reported;
  // callers look at the resulting state themselves.
  if (!done()) {
    loop.exec();
  }
}

// The first line a helper prints (Xvfb's display number, the bus's address).
QString firstLine(QProcess& process) {
  // Also stops waiting when the helper ends, so one that could not start gives an empty line at
  // once, which both callers take as failure.
  runEventsUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, kWaitMilliseconds);
  return QString::fromUtf8(process.readLine()).trimmed();
}

void stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) {
    return;
  }
  process.terminate();
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(10000);
  }
}

}  // namespace

DesktopProgram::DesktopProgram(const QString& program, const QStringList& arguments,
                               const QProcessEnvironment& environment, const QString& errorLog) {
  process_.setProcessEnvironment(environment);
  process_.setStandardErrorFile(errorLog, QIODevice::Append);
  // Started before the process, so the time to launch it is part of every figure.
  clock_.start();
  process_.start(program, arguments);
}

DesktopProgram::~DesktopProgram() { stop(process_); }

// Reads and discards lines up to the wanted one, so successive calls must ask for lines in the
// order the program prints them. Lines after the match stay buffered for the next call.
double DesktopProgram::millisecondsUntil(const QByteArray& line) {
  double seen = -1;
  const auto readLines = [&] {
    while (seen < 0 && process_.canReadLine()) {
      if (process_.readLine().trimmed() == line) {
        seen = elapsedMilliseconds();
      }
    }
    return seen >= 0 || process_.state() == QProcess::NotRunning;
  };
  QEventLoop loop;
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, &loop, [&] {
    if (readLines()) {
      loop.quit();
    }
  });
  QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(kWaitMilliseconds, &loop, &QEventLoop::quit);
  // Output that arrived before the connections were made may not signal again, so the buffer is
  // read once before waiting.
  if (!readLines()) {
    loop.exec();
  }
  return seen;
}

double DesktopProgram::elapsedMilliseconds() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }

void DesktopProgram::waitUntilSettled() {
  Activity last = activityOf(pid());
  int quietPolls = 0;
  // 50 polls of 20 ms: a second without CPU or children.
  runEventsUntil(
      [&] {
        const Activity now = activityOf(pid());
        // One changed tick count or one child sets the count back: after 49 quiet polls and a busy
        // one, 50 more are needed.
        quietPolls = (now == last && !now.children) ? quietPolls + 1 : 0;
        last = now;
        return quietPolls >= 50;
      },
      kWaitMilliseconds);
}

qint64 DesktopProgram::pid() const { return process_.processId(); }

qint64 DesktopProgram::residentKiB() const { return statusField(pid(), "VmRSS"); }

// Both fields are running totals since the process began, so a rate or count over a period needs
// the difference of two readings.
qint64 DesktopProgram::contextSwitches() const {
  return statusField(pid(), "voluntary_ctxt_switches") + statusField(pid(), "nonvoluntary_ctxt_switches");
}

AppBenchDesktop::AppBenchDesktop(int files) {
  home_ = root_.filePath(QStringLiteral("home"));
  workspace_ = home_ + QStringLiteral("/.quenlatch/workspace");
  destination_ = home_ + QStringLiteral("/OltoDrive");
  QDir().mkpath(home_);
  QDir().mkpath(root_.filePath(QStringLiteral("runtime")));
  // XDG_RUNTIME_DIR, which points here, is expected to be accessible to its owner alone.
  QFile::setPermissions(root_.filePath(QStringLiteral("runtime")),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  if (startDisplay() && startBus()) {
    makeWorkspace(files);
  }
}

AppBenchDesktop::~AppBenchDesktop() {
  // The daemon outlives the commands that use it, so it is told to stop first, while the bus, the
  // display and the temporary directory still exist.
  runProgram({QStringLiteral("shutdown")});
  stop(bus_);
  stop(display_);
}

bool AppBenchDesktop::startDisplay() {
  // With -displayfd Xvfb picks a free display number itself and writes it to standard output, so
  // it needs no fixed number that another server might hold. A printed 7 becomes ":7".
  display_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                          QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                          QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  const QString number = firstLine(display_);
  if (number.isEmpty()) {
    failure_ = QStringLiteral("Xvfb did not start");
    return false;
  }
  displayName_ = QStringLiteral(":") + number;
  return true;
}

bool AppBenchDesktop::startBus() {
  // --nofork keeps the daemon a direct child, which `stop` can then end.
  bus_.start(QStringLiteral("dbus-daemon"),
             {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
  busAddress_ = firstLine(bus_);
  if (busAddress_.isEmpty()) {
    failure_ = QStringLiteral("dbus-daemon did not start");
    return false;
  }
  return true;
}

QProcessEnvironment AppBenchDesktop::environment() const {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Values inherited from the user's session would lead programs to another display, workspace or
  // settings directory, or fix the renderer. With the XDG directories unset, their defaults follow
  // the private HOME.
  for (const char* unset : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "XDG_CURRENT_DESKTOP",
                            "QUENLATCH_WORKSPACE", "QUENLATCH_MOUNT_PATH", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                            "XDG_CACHE_HOME"}) {
    environment.remove(QString::fromLatin1(unset));
  }
  environment.insert(QStringLiteral("HOME"), home_);
  environment.insert(QStringLiteral("DISPLAY"), displayName_);
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("runtime")));
  // The owner's credential in a file: the private bus has no keyring.
  environment.insert(QStringLiteral("OLTO_DRIVE_AUTH_FILE"), QStringLiteral("1"));
  environment.insert(QStringLiteral("OLTODRIVE_REPORT_FRAMES"), QStringLiteral("1"));
  // The own choice adds nothing: both renderer variables were removed above.
  if (drawing_ == Drawing::OpenGL) {
    environment.insert(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
  } else if (drawing_ == Drawing::Software) {
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
  }
  return environment;
}

const char* AppBenchDesktop::drawingName() const {
  switch (drawing_) {
    case Drawing::OpenGL:
      return "OpenGL";
    case Drawing::Software:
      return "software scene graph";
    default:
      return "own choice";
  }
}

double AppBenchDesktop::runProgram(const QStringList& arguments, QByteArray* output, const QByteArray& input) {
  QProcess program;
  program.setProcessEnvironment(environment());
  QElapsedTimer clock;
  clock.start();
  program.start(QStringLiteral(OLTO_DRIVE_BINARY), QStringList{QStringLiteral("--workspace"), workspace_} + arguments);
  program.write(input);
  // Gives a command that reads standard input its end of file, also when `input` is empty.
  program.closeWriteChannel();
  program.waitForFinished(300000);
  const double milliseconds = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  // The time is returned even then; `failure_` keeps the latest failing command and is not cleared
  // by a later success.
  if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0) {
    failure_ = arguments.join(u' ') + QStringLiteral(": ") + QString::fromUtf8(program.readAllStandardError());
  }
  if (output != nullptr) {
    *output = program.readAllStandardOutput();
  }
  return milliseconds;
}

// The order matters: the workspace is created, its owner logged in and the folder mounted before
// files are written there for `sync` to commit.
bool AppBenchDesktop::makeWorkspace(int files) {
  runProgram({QStringLiteral("init")});
  runProgram({QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("--passphrase-stdin")}, nullptr,
             "a local owner credential\n");
  runProgram({QStringLiteral("mount"), QStringLiteral("--destination"), destination_});
  if (!failure_.isEmpty()) {
    return false;
  }
  // Sources of a project of 40 folders, a kilobyte or two each.
  const QByteArray line = "int value = 42; // a line of a source file of the bench's project\n";
  for (int file = 0; file < files; ++file) {
    const QString folder = destination_ + QStringLiteral("/src/module-%1").arg(file % 40);
    QDir().mkpath(folder);
    QFile source(folder + QStringLiteral("/file-%1.cpp").arg(file));
    source.open(QIODevice::WriteOnly);
    // The line is 66 bytes, so sizes run from 1056 (16 lines) to 2046 (31 lines). File 47 goes to
    // module-7 with 31 lines.
    source.write(line.repeated(16 + file % 16));
  }
  runProgram({QStringLiteral("sync"), QStringLiteral("--destination"), destination_});
  return failure_.isEmpty();
}

// The caller owns the program: dropping the pointer stops it. Its errors are appended to a log in
// the temporary directory, shared by all starts of the app.
std::unique_ptr<DesktopProgram> AppBenchDesktop::startApp() const {
  return std::make_unique<DesktopProgram>(QStringLiteral(OLTODRIVE_APP_BINARY), QStringList{}, environment(),
                                          root_.filePath(QStringLiteral("app.log")));
}

std::unique_ptr<DesktopProgram> AppBenchDesktop::startPeer() const {
  return std::make_unique<DesktopProgram>(QStringLiteral(APP_START_PEER_BINARY),
                                          QStringList{QStringLiteral(OLTO_DRIVE_BINARY), workspace_, destination_},
                                          environment(), root_.filePath(QStringLiteral("peer.log")));
}
}  // namespace olto_bench
