/*
 * The state is the desktop entry itself: enabling writes a new one, disabling removes it, and each
 * query reads it again, so an entry edited by the desktop is seen as it stands.
 */
#include "platform/autostart.hpp"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/app_identity.hpp"

namespace olto_app::platform {

namespace {

// Exec= quoting of the desktop entry specification: a quoted argument whose
// backslash escapes are escaped once more as the value is a string; "%" is
// a field code unless doubled.
QString desktopEntryQuoted(const QString& program) {
  // For example a$b becomes a\\$b, which the string rule reads as a\$b and the quoting rule as
  // a$b.
  QString escaped;
  for (const QChar c : program) {
    if (c == u'\\') {
      // Four backslashes stand for one: two are left after string unescaping, one after unquoting.
      escaped += QStringLiteral("\\\\\\\\");
    } else if (c == u'"' || c == u'`' || c == u'$') {
      escaped += QStringLiteral("\\\\") + c;
    } else if (c == u'%') {
      escaped += QStringLiteral("%%");
    } else {
      escaped += c;
    }
  }
  return u'"' + escaped + u'"';
}

}  // namespace

Autostart::Autostart(QString program) : program_(std::move(program)) {}

QString Autostart::entryPath() const {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/") +
         kAppId + QStringLiteral(".desktop");
}

bool Autostart::enabled() const {
  QFile entry(entryPath());
  if (!entry.open(QIODevice::ReadOnly)) {
    return false;
  }
  const QByteArray text = entry.readAll();
  // An entry that exists but is hidden or switched off by key counts as disabled.
  return !text.contains("\nHidden=true") && !text.contains("X-GNOME-Autostart-enabled=false");
}

std::optional<QString> Autostart::setEnabled(bool enable) const {
  const QString path = entryPath();
  if (!enable) {
    // Turning off what has no entry succeeds.
    if (QFile::exists(path) && !QFile::remove(path)) {
      return QStringLiteral("Could not remove %1").arg(path);
    }
    return std::nullopt;
  }
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
    return QStringLiteral("Could not create %1").arg(QFileInfo(path).absolutePath());
  }
  // Commit renames the finished file into place and fails if a write did, so an earlier entry
  // survives a failure.
  QSaveFile entry(path);
  if (!entry.open(QIODevice::WriteOnly)) {
    return entry.errorString();
  }
  // Both arguments go in at once, so a % in the program path is not taken for a placeholder.
  const QString text = QStringLiteral(
                           "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=%1\n"
                           "Exec=%2\n"
                           "Icon=oltodrive\n"
                           "Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n")
                           .arg(kAppName, desktopEntryQuoted(program_));
  entry.write(text.toUtf8());
  if (!entry.commit()) {
    return entry.errorString();
  }
  return std::nullopt;
}

}  // namespace olto_app::platform
