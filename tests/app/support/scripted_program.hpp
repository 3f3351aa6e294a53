#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/fake_program.hpp"

namespace olto_app::testing {

// A stand-in for olto-drive whose answers the test writes as files: for the
// n-th call of a command C, "C.n.out" or else "C.out" is printed, "C.err"
// makes it fail with that text, "C.sleep" delays it. A command with a
// subcommand S is "C-S" once any answer file of that name exists
// ("agents-list.out"). Every call's arguments are logged, one line each.
class ScriptedProgram {
 public:
  ScriptedProgram() {
    QByteArray script = R"SH(D='@DIR@'
exec 9>"$D/lock"; flock 9
printf '%s\n' "$*" >> "$D/calls.log"
if [ "$1" = --workspace ]; then c=$3; w=$4; else c=$1; w=$2; fi
for f in "$D/$c-$w".*; do if [ -e "$f" ]; then c="$c-$w"; break; fi; done
n=$(cat "$D/$c.count" 2>/dev/null || echo 0); n=$((n+1)); echo $n > "$D/$c.count"
flock -u 9
pick() { if [ -e "$D/$c.$n.$1" ]; then echo "$D/$c.$n.$1"; elif [ -e "$D/$c.$1" ]; then echo "$D/$c.$1"; fi; }
s=$(pick sleep); if [ -n "$s" ]; then sleep "$(cat "$s")"; fi
e=$(pick err); if [ -n "$e" ]; then cat "$e" >&2; exit 1; fi
o=$(pick out); if [ -n "$o" ]; then cat "$o"; fi
exit 0)SH";
    path_ = writeFakeProgram(directory_, QStringLiteral("olto-drive"), script.replace("@DIR@", directory_.path().toUtf8()));
  }

  QString path() const { return path_; }

  // `name`: "overview.out", "mount.err", "overview.1.sleep" and so on.
  void answer(const QString& name, const QByteArray& content) const {
    QFile file(directory_.filePath(name));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
  }
  void forget(const QString& name) const { QFile::remove(directory_.filePath(name)); }

  QStringList calls() const {
    QFile log(directory_.filePath(QStringLiteral("calls.log")));
    if (!log.open(QIODevice::ReadOnly)) {
      return {};
    }
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }
  qsizetype callsOf(const QString& command) const {
    qsizetype count = 0;
    for (const QString& call : calls()) {
      const QStringList words = call.split(u' ');
      const QString word = words.value(0) == QStringLiteral("--workspace") ? words.value(2) : words.value(0);
      count += word == command ? 1 : 0;
    }
    return count;
  }

 private:
  QTemporaryDir directory_;
  QString path_;
};

// An overview document with the given mount state.
inline QByteArray overviewJson(bool workspaceExists, bool native, bool linked, const char* nativeReady,
                               const QString& root = QStringLiteral("/w"), const char* extra = "") {
  const QString workspace =
      workspaceExists ? QStringLiteral(R"({"root": "%1", "head_revision": "3", "revision_count": "4", "key_provider": "0600-file"})")
                            .arg(root)
                      : QStringLiteral("null");
  return QStringLiteral(R"({"cloud": {}, "account": {"signed_in": false}, "authorized": %1, "workspace_exists": %1,
    "workspace": %2, "disk": {"total_bytes": 100, "available_bytes": 50},
    "mount": {"destination": "/m", "exists": true, "native": %3, "linked": %4, "native_ready": %5}%6})")
      .arg(workspaceExists ? QStringLiteral("true") : QStringLiteral("false"), workspace,
           native ? QStringLiteral("true") : QStringLiteral("false"),
           linked ? QStringLiteral("true") : QStringLiteral("false"), QString::fromLatin1(nativeReady),
           QString::fromLatin1(extra))
      .toUtf8();
}

}  // namespace olto_app::testing
