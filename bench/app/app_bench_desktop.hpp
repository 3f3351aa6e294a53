#pragma once

// What the desktop app's benchmarks share: a private X display (Xvfb), a
// private session bus and a private HOME whose workspace holds revisions the
// program itself made; the real programs started there as users start them,
// each watched from outside through the lines it prints and /proc.

#include <memory>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace olto_bench {

// A program started in the bench's desktop; stopped (SIGTERM, then SIGKILL)
// when this goes.
class DesktopProgram {
 public:
  DesktopProgram(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                 const QString& errorLog);
  ~DesktopProgram();
  DesktopProgram(const DesktopProgram&) = delete;
  DesktopProgram& operator=(const DesktopProgram&) = delete;

  // Milliseconds from the start to the line `line` on its standard output,
  // or a negative number when it ended or 60 s passed first.
  double millisecondsUntil(const QByteArray& line);
  // Milliseconds since it was started.
  double elapsedMilliseconds() const;
  // Runs events until it has used no CPU for a second and runs no child
  // (the loads that follow its start are over), at most 60 s.
  void waitUntilSettled();
  qint64 pid() const;
  // Its resident memory (VmRSS) and main thread's context switches, from /proc.
  qint64 residentKiB() const;
  qint64 contextSwitches() const;

 private:
  QProcess process_;
  QElapsedTimer clock_;
};

class AppBenchDesktop {
 public:
  // A workspace with `files` files committed through a synchronized folder,
  // 100 a revision, its daemon running.
  explicit AppBenchDesktop(int files);
  ~AppBenchDesktop();
  AppBenchDesktop(const AppBenchDesktop&) = delete;
  AppBenchDesktop& operator=(const AppBenchDesktop&) = delete;

  // Empty when everything started; otherwise what failed.
  const QString& failure() const { return failure_; }
  const QString& workspace() const { return workspace_; }
  const QString& destination() const { return destination_; }
  const QString& busAddress() const { return busAddress_; }

  // The environment every program of the bench runs in.
  QProcessEnvironment environment() const;
  // How the app and the peer draw: as each chooses (the app draws in
  // software where the system has no GPU, the peer with Qt's default,
  // OpenGL), or both with OpenGL (QSG_RHI_BACKEND) or both with Qt Quick's
  // software renderer (QT_QUICK_BACKEND).
  enum class Drawing { OwnChoice, OpenGL, Software };
  static constexpr Drawing kDrawings[] = {Drawing::OwnChoice, Drawing::OpenGL, Drawing::Software};
  void setDrawing(Drawing drawing) { drawing_ = drawing; }
  // The drawing set, as the figures are labelled.
  const char* drawingName() const;
  // olto-drive on the workspace; its milliseconds, and its output in `output`.
  double runProgram(const QStringList& arguments, QByteArray* output = nullptr, const QByteArray& input = {});
  // The desktop app, or the minimal peer, started as users start it.
  std::unique_ptr<DesktopProgram> startApp() const;
  std::unique_ptr<DesktopProgram> startPeer() const;

 private:
  bool startDisplay();
  bool startBus();
  bool makeWorkspace(int files);

  QTemporaryDir root_;
  QString home_;
  QString workspace_;
  QString destination_;
  QString failure_;
  Drawing drawing_ = Drawing::OwnChoice;
  QProcess display_;
  QString displayName_;
  QProcess bus_;
  QString busAddress_;
};

}  // namespace olto_bench
