#pragma once

#include <QByteArray>
#include <QDebug>
#include <QProcess>
#include <QStringList>

namespace olto_app::testing {

struct ProgramRun {
  int status = -1;
  QByteArray output;
};

// Runs the olto-drive built in this tree as the test's own hand, with the
// test's environment; a failure's standard error goes to the log.
inline ProgramRun runRealProgram(const QStringList& arguments, const QByteArray& input = {}) {
  QProcess process;
  process.start(QStringLiteral(OLTO_DRIVE_BINARY), arguments);
  process.write(input);
  process.closeWriteChannel();
  process.waitForFinished(120000);
  if (process.exitCode() != 0) {
    qWarning() << arguments << process.readAllStandardError();
  }
  return {process.exitCode(), process.readAllStandardOutput()};
}

}  // namespace olto_app::testing
