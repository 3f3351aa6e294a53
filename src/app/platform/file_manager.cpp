/*
 * Asks the file manager to show a file, and opens plain text documents through the desktop opener
 * after checking their type. For both, true can come before the outcome is known; later failures
 * go to the callbacks.
 */
#include "platform/file_manager.hpp"

#include "platform/desktop_opener.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

namespace olto_app::platform {

bool revealInFileManager(const QDBusConnection& bus, const QString& file,
                         std::function<bool(const QString& folder)> fallback) {
  const QString folder = QFileInfo(file).absolutePath();
  if (!bus.isConnected()) {
    // With no bus the fallback runs at once and its own result is returned; an empty fallback
    // gives false.
    return fallback && fallback(folder);
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [folder, fallback = std::move(fallback)](QDBusPendingCallWatcher* finished) {
                     // An error reply comes after true was returned, so the fallback's result is
                     // dropped here.
                     if (finished->isError() && fallback) {
                       fallback(folder);
                     }
                     finished->deleteLater();
                   });
  return true;
}

bool isPlainTextDocument(const QString& file) {
  const QFileInfo info(file);
  constexpr auto executable = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  // QFileInfo follows links for the other two checks, so a link has to be ruled out by itself.
  if (info.isSymLink() || !info.isFile() || (info.permissions() & executable)) {
    return false;
  }
  const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
  // Shell scripts and desktop entries also inherit text/plain, so the first test alone would let
  // them through.
  return type.inherits(QStringLiteral("text/plain")) && !type.inherits(QStringLiteral("application/x-executable")) &&
         !type.inherits(QStringLiteral("application/x-shellscript")) &&
         !type.inherits(QStringLiteral("application/x-desktop"));
}

bool openTextDocument(const QString& file, std::function<void()> failed) {
  if (!isPlainTextDocument(file)) {
    return false;
  }
  openWithDesktop(QUrl::fromLocalFile(file), std::move(failed));
  return true;
}

}  // namespace olto_app::platform
