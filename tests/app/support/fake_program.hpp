#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace olto_app::testing {

// A shell script standing in for olto-drive, for what cannot happen for real
// here: hangs, floods, garbage, failures on demand.
inline QString writeFakeProgram(const QTemporaryDir& directory, const QString& name, const QByteArray& body) {
  const QString path = directory.filePath(name);
  QFile script(path);
  script.open(QIODevice::WriteOnly | QIODevice::Truncate);
  script.write("#!/bin/sh\n" + body + "\n");
  script.close();
  script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return path;
}

}  // namespace olto_app::testing
