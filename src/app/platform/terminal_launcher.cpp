#include "platform/terminal_launcher.hpp"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace olto_app::platform {

namespace {

struct Terminal {
  const char* program;
  const char* executeOption;
};

// The terminals tried, in order, each with the words that make it run a
// command: the Debian alternative first, then common ones.
constexpr Terminal kTerminals[] = {
    {"x-terminal-emulator", "-e"}, {"gnome-terminal", "--"}, {"konsole", "-e"},
    {"xfce4-terminal", "-x"},      {"kgx", "--"},            {"xterm", "-e"},
};

}  // namespace

bool openTerminal(const QString& commandLine) {
  for (const Terminal& terminal : kTerminals) {
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(terminal.program));
    if (program.isEmpty()) {
      continue;
    }
    const QStringList arguments = {QString::fromLatin1(terminal.executeOption), QStringLiteral("sh"),
                                   QStringLiteral("-c"), commandLine};
    if (QProcess::startDetached(program, arguments)) {
      return true;
    }
  }
  return false;
}

}  // namespace olto_app::platform
