#include "platform/desktop_opener.hpp"

#include <QCoreApplication>
#include <QProcess>

namespace olto_app::platform {

void openWithDesktop(const QUrl& target, std::function<void()> failed) {
  // Parented to the application: the answer may come after the asking
  // window is gone, and the child must not outlive the app's event loop.
  auto* process = new QProcess(QCoreApplication::instance());
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  auto report = [process, failed = std::move(failed)](bool taken) {
    if (!taken && failed) {
      failed();
    }
    process->deleteLater();
  };
  QObject::connect(process, &QProcess::errorOccurred, process, [report](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) {
      report(false);
    }
  });
  QObject::connect(process, &QProcess::finished, process, [report](int code, QProcess::ExitStatus status) {
    report(status == QProcess::NormalExit && code == 0);
  });
  process->start(QStringLiteral("xdg-open"),
                 {target.isLocalFile() ? target.toLocalFile() : target.toString(QUrl::FullyEncoded)});
}

}  // namespace olto_app::platform
