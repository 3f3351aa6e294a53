#pragma once

#include <QString>
#include <QStringList>

namespace olto_app {

// A command's words: the global options and the command, then its options,
// then "--" and its paths, so that a path beginning with "-" (a committed
// file "-weird") is never read as an option.
QStringList commandLine(const QStringList& command, const QStringList& options, const QStringList& paths);

// The commit options of a change made for the user: the owner as actor, the
// summary, and leave to touch agent-instruction files.
QStringList ownerCommitOptions(const QString& summary);

}  // namespace olto_app
