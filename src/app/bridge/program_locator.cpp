/*
 * Builds an ordered list of paths and takes the first that is an executable file, so an earlier
 * entry hides the later ones.
 */
#include "bridge/program_locator.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace olto_app::bridge {

QStringList programCandidates(const QString& applicationDirectory, const QString& home,
                              const QString& builtProgram) {
  // cleanPath folds the dots as text: from /opt/app/bin the second entry becomes
  // /opt/app/libexec/olto-drive/olto-drive.
  QStringList candidates = {
      applicationDirectory + QStringLiteral("/olto-drive"),
      QDir::cleanPath(applicationDirectory + QStringLiteral("/../libexec/olto-drive/olto-drive")),
      home + QStringLiteral("/.local/bin/olto-drive"),
      QStringLiteral("/usr/local/bin/olto-drive"),
      QStringLiteral("/usr/bin/olto-drive"),
  };
  if (!builtProgram.isEmpty()) {
    candidates.append(builtProgram);
  }
  return candidates;
}

QString firstExecutable(const QStringList& candidates) {
  for (const QString& candidate : candidates) {
    const QFileInfo file(candidate);
    // The file test is needed because a directory can carry the execute permission too.
    if (file.isFile() && file.isExecutable()) {
      return candidate;
    }
  }
  return {};
}

QString locateProgram() {
#ifdef OLTO_DRIVE_BUILT_PROGRAM
  const QString builtProgram = QStringLiteral(OLTO_DRIVE_BUILT_PROGRAM);
#else
  // Left empty, so the list gets no build-tree entry.
  const QString builtProgram;
#endif
  return firstExecutable(programCandidates(QCoreApplication::applicationDirPath(), QDir::homePath(), builtProgram));
}

}  // namespace olto_app::bridge
