// The export fallback reads only a regular file below the export: links,
// linked parents and paths leaving the tree are refused without following.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "model/history/exported_file.hpp"

namespace olto_app {

// Builds a small tree in a temporary folder, with one file below the export, one beside it and
// links between them, and asks exportedRegularFile about names in that tree. The one accepted name
// comes back joined to the export folder; the refused ones must give an empty optional.
class ExportedFileTest : public QObject {
  Q_OBJECT

 private slots:
  void onlyARegularFileBelowTheExport() {
    QTemporaryDir root;
    const QString exported = root.filePath(QStringLiteral("export"));
    const QString outside = root.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(exported + QStringLiteral("/docs")));
    QVERIFY(QDir().mkpath(outside));
    for (const QString& path : {exported + QStringLiteral("/docs/a.txt"), outside + QStringLiteral("/id_rsa")}) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("bytes");
    }
    QVERIFY(QFile::link(outside + QStringLiteral("/id_rsa"), exported + QStringLiteral("/key")));
    QVERIFY(QFile::link(outside, exported + QStringLiteral("/linked")));
    // This link leads to a regular file inside the export, so its refusal shows that being a link
    // is reason enough, wherever it points.
    QVERIFY(QFile::link(QStringLiteral("docs/a.txt"), exported + QStringLiteral("/inner")));

    QCOMPARE(exportedRegularFile(exported, QStringLiteral("docs/a.txt")),
             std::optional(exported + QStringLiteral("/docs/a.txt")));
    // Several of these would reach docs/a.txt once normalised, such as docs/../docs/a.txt,
    // ./docs/a.txt and docs//a.txt. They are refused all the same: only the plain spelling of a
    // path counts.
    for (const QString& refused :
         {QStringLiteral("key"), QStringLiteral("linked/id_rsa"), QStringLiteral("inner"), QStringLiteral("docs"),
          QStringLiteral("missing.txt"), QStringLiteral("docs/missing/a.txt"), QStringLiteral("../outside/id_rsa"),
          QStringLiteral("docs/../docs/a.txt"), QStringLiteral("./docs/a.txt"), QStringLiteral("/docs/a.txt"),
          QStringLiteral("docs//a.txt"), QString()}) {
      QVERIFY2(!exportedRegularFile(exported, refused), qPrintable(refused));
    }
    // A linked export folder itself is refused too.
    QVERIFY(QFile::link(exported, root.filePath(QStringLiteral("export-link"))));
    QVERIFY(!exportedRegularFile(root.filePath(QStringLiteral("export-link")), QStringLiteral("docs/a.txt")));
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::ExportedFileTest)
#include "exported_file_test.moc"
