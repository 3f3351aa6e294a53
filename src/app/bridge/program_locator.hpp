#pragma once

#include <QString>
#include <QStringList>

namespace olto_app::bridge {

// Where olto-drive is looked for, in order: beside the app, in
// ../libexec/olto-drive/ beside it, ~/.local/bin, /usr/local/bin, /usr/bin,
// and last the one built with the app in the build tree (when there is one).
QStringList programCandidates(const QString& applicationDirectory, const QString& home,
                              const QString& builtProgram);

// The first candidate that is an executable file, or an empty text.
QString firstExecutable(const QStringList& candidates);

// The program for this run of the app; looked up anew at every call.
QString locateProgram();

}  // namespace olto_app::bridge
