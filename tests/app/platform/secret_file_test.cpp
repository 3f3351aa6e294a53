// Saving a secret: the file is 0600 from its first byte, also over a 0644
// file that stood there, its content exact, and nothing else is left behind.

#include "platform/secret_file.hpp"

#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace olto_app::platform {

class SecretFileTest : public QObject {
  Q_OBJECT

  static mode_t modeOf(const QString& path) {
    // Masking with 07777 below drops the file type and keeps the permission and set-id bits:
    // 0100600 becomes 0600. A failed stat gives 0, which no expectation here equals.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
    return status.st_mode & 07777;
  }

  // A file that cannot be opened reads as empty, which also differs from each expected content.
  static QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

 private slots:
  void writesANewFileOwnerOnly() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("OltoDrive-BackupKey-2026-12-15.txt"));
    // With an umask of 0 nothing is masked off, so the 0600 must come from writeSecretFile itself;
    // a umask of 077 would turn even 0666 into 0600. It is restored before the first check,
    // because a failing QCOMPARE returns at once.
    const mode_t previous = ::umask(0);
    const auto error = writeSecretFile(path, "credential\n");
    ::umask(previous);
    QCOMPARE(error, std::nullopt);
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(contentOf(path), QByteArray("credential\n"));
    // Hidden files are listed too, so a leftover temporary with a leading dot would show up.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
  }

  void replacesAWiderFileAndLeavesIt0600() {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("key.txt"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Longer than the new content, so writing over it without truncating would leave a tail
    // behind.
    old.write("an older and much longer text that must not survive\n");
    old.close();
    // Set explicitly, so the starting mode does not depend on the umask.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    QCOMPARE(modeOf(path), mode_t(0644));
    QCOMPARE(writeSecretFile(path, "qlrk-new\n"), std::nullopt);
    QCOMPARE(modeOf(path), mode_t(0600));
    QCOMPARE(contentOf(path), QByteArray("qlrk-new\n"));
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("key.txt")});
  }

  void failsWithTheSystemsTextAndLeavesNothing() {
    QTemporaryDir folder;
    const auto missing = writeSecretFile(folder.filePath(QStringLiteral("no/such/key.txt")), "x");
    QVERIFY(missing.has_value());
    // The optional holds the error text on failure and is empty on success.
    QVERIFY2(missing->contains(QStringLiteral("No such file or directory")), qPrintable(*missing));
    // A directory in the way: the rename fails and the temporary goes.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("taken")));
    // A file inside makes the directory non-empty, so it cannot simply be replaced.
    QVERIFY(QFile(folder.filePath(QStringLiteral("taken/inside"))).open(QIODevice::WriteOnly));
    QVERIFY(writeSecretFile(folder.filePath(QStringLiteral("taken")), "x").has_value());
    // The listing covers only files directly in the folder: neither "taken" nor the file inside it
    // counts, while a leftover temporary would.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
  }
};

}  // namespace olto_app::platform

QTEST_GUILESS_MAIN(olto_app::platform::SecretFileTest)
#include "secret_file_test.moc"
