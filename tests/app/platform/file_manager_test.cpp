// Reveal through org.freedesktop.FileManager1 on a private session bus, the
// folder fallback without one, and which documents may be opened.

#include "platform/file_manager.hpp"

#include <QDBusConnection>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace olto_app::platform {

// org.freedesktop.FileManager1 on its own connection; keeps what it showed.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  // ExportAllSlots makes each public slot a D-Bus method under the interface name in Q_CLASSINFO,
  // so a slot's name and parameters are its wire signature. The && chain stops at the first
  // failure, for instance when no bus is reachable.
  bool start() {
    return connection_.isConnected() &&
           connection_.registerService(QStringLiteral("org.freedesktop.FileManager1")) &&
           connection_.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                      QDBusConnection::ExportAllSlots);
  }
  // Gives up only the bus name; the connection and the exported object stay. A call addressed to
  // the name then no longer reaches this object.
  void stop() { connection_.unregisterService(QStringLiteral("org.freedesktop.FileManager1")); }

  QStringList shown;

 public slots:
  // The unnamed second string belongs to the D-Bus signature (as, s); dropping it would make the
  // slot stop matching callers.
  void ShowItems(const QStringList& uris, const QString&) { shown += uris; }

 private:
  // A named connection has a unique bus name of its own, so calls from sessionBus() cross the bus
  // as they would between two processes.
  QDBusConnection connection_ =
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-file-manager"));
};

class FileManagerTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir directory_;

  // Permissions are set last, after the content is written and the file closed, so even a file
  // meant to be read-only gets its content first.
  QString write(const QString& name, const QByteArray& content, QFileDevice::Permissions permissions) {
    QFile file(directory_.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    file.close();
    file.setPermissions(permissions);
    return file.fileName();
  }

 private slots:
  void revealsThroughTheFileManagerElseOpensTheFolder() {
    const QString file = write(QStringLiteral("note one.md"), "# Note\n", QFileDevice::ReadOwner);
    FakeFileManager manager;
    QVERIFY(manager.start());
    QStringList folders;
    const auto fallback = [&folders](const QString& folder) {
      folders.append(folder);
      return true;
    };
    QVERIFY(revealInFileManager(QDBusConnection::sessionBus(), file, fallback));
    // The slot runs from this thread's event loop, which QTRY_COMPARE keeps turning until the URI
    // has arrived.
    QTRY_COMPARE(manager.shown, QStringList{QUrl::fromLocalFile(file).toString()});
    QVERIFY(folders.isEmpty());
    manager.stop();
    // The same call with nobody owning the name: the fallback gets the containing folder, not the
    // file.
    QVERIFY(revealInFileManager(QDBusConnection::sessionBus(), file, fallback));
    QTRY_COMPARE(folders, QStringList{directory_.path()});
  }

  void onlyPlainTextDocumentsOpen() {
    const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QVERIFY(isPlainTextDocument(write(QStringLiteral("a.md"), "# Title\n", readable)));
    QVERIFY(isPlainTextDocument(write(QStringLiteral("notes.txt"), "plain\n", readable)));
    // Same content and suffix as a.md, so the execute bit alone decides the refusal.
    QVERIFY(!isPlainTextDocument(write(QStringLiteral("run.md"), "# Title\n", readable | QFileDevice::ExeOwner)));
    QVERIFY(!isPlainTextDocument(write(QStringLiteral("tool.sh"), "#!/bin/sh\necho hi\n", readable)));
    QVERIFY(!isPlainTextDocument(write(QStringLiteral("app.desktop"), "[Desktop Entry]\nExec=sh\n", readable)));
    // The length 10 is explicit because the content holds NUL bytes. The literal is split after
    // \x7f since the E that follows would otherwise be read as another hex digit.
    QVERIFY(!isPlainTextDocument(write(QStringLiteral("blob.bin"), QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10), readable)));
    // The link's target is a.md, accepted above, so the refusal below is for being a link.
    QVERIFY(QFile::link(directory_.filePath(QStringLiteral("a.md")), directory_.filePath(QStringLiteral("link.md"))));
    QVERIFY(!isPlainTextDocument(directory_.filePath(QStringLiteral("link.md"))));
    QVERIFY(!isPlainTextDocument(directory_.path()));
  }
};

}  // namespace olto_app::platform

QTEST_GUILESS_MAIN(olto_app::platform::FileManagerTest)
#include "file_manager_test.moc"
