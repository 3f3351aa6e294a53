/*
 * Builds argument lists word by word, so a summary or path with spaces needs no quoting.
 */
#include "model/support/command_line.hpp"

namespace olto_app {

QStringList commandLine(const QStringList& command, const QStringList& options, const QStringList& paths) {
  QStringList words = command + options;
  // Added even when paths is empty, so the shape stays the same.
  words.append(QStringLiteral("--"));
  words.append(paths);
  return words;
}

QStringList ownerCommitOptions(const QString& summary) {
  return {QStringLiteral("--actor"), QStringLiteral("local-owner"), QStringLiteral("--summary"), summary,
          QStringLiteral("--instruct")};
}

}  // namespace olto_app
