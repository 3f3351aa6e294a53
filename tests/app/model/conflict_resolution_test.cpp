// Applying the decisions to a checkout folder, the refusals that come
// before, and the merged texts handed to the user's editor.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "model/conflicts/merged_texts.hpp"
#include "model/conflicts/resolution_folder.hpp"
#include "platform/file_manager.hpp"

namespace olto_app {

namespace fs = std::filesystem;
using records::ConflictCandidateOp;

namespace {

// The kind is stored unchecked, which lets the tests build kinds that the folder code does not
// handle, such as chmod. The path is optional because a move uses from and to instead.
ConflictCandidateOp operation(const char* kind, std::optional<std::string> path) {
  ConflictCandidateOp op;
  op.op = kind;
  op.path = std::move(path);
  return op;
}

// The content is passed as Base64, the form in which the operation carries it. Leaving it out is
// different from passing text that cannot be decoded, and the refusal test uses both.
ConflictCandidateOp write(std::string path, std::optional<std::string> base64, std::optional<std::uint32_t> mode = {}) {
  ConflictCandidateOp op = operation("write", std::move(path));
  op.bytes = std::move(base64);
  op.mode = mode;
  return op;
}

ConflictCandidateOp move(std::optional<std::string> from, std::optional<std::string> to) {
  ConflictCandidateOp op = operation("move", std::nullopt);
  op.from = std::move(from);
  op.to = std::move(to);
  return op;
}

ConflictCandidateOp symlink(std::string path, std::string target) {
  ConflictCandidateOp op = operation("symlink", std::move(path));
  op.target = std::move(target);
  return op;
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// proves that the file exists and is readable.
std::string read(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates missing parent folders first. The stream is a temporary that closes at the end of its
// statement, so the text is written out before the function returns.
void put(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

}  // namespace

// Covers the steps in the order a resolution needs them: the refusals are pure checks on
// operations and decisions, applyDecisions() then changes a real temporary folder, and the last
// tests handle the edited texts and what earlier runs left behind. Decisions are keyed by the
// operation's index in the list.
class ConflictResolutionTest : public QObject {
  Q_OBJECT

 private slots:
  void refusalsComeBeforeAnything() {
    ConflictCandidateOp upload = operation("write_upload", "big.bin");
    const std::vector<ConflictCandidateOp> withUpload{write("a.txt", "YQ=="), upload};
    // No decision counts as keeping the agent's version, so the upload at index 1 is refused here
    // just as it is with an explicit KeepAgent below.
    QVERIFY(resolutionRefusal(withUpload, {})->starts_with("Server-sealed uploads"));
    QVERIFY(resolutionRefusal(withUpload, {{1, records::KeepAgent{}}}).has_value());
    QVERIFY(!resolutionRefusal(withUpload, {{1, records::KeepLocal{}}}).has_value());

    // A write with nothing (or nothing readable) to write is kept local or
    // replaced by the user's own text, never applied as an empty file.
    for (const auto& bytes : {std::optional<std::string>(), std::optional<std::string>("not base64!")}) {
      const std::vector<ConflictCandidateOp> ops{write("notes.md", bytes)};
      // Having no content and having undecodable content must give the same message, and an
      // undecided write is refused like one marked KeepAgent.
      const auto refused = resolutionRefusal(ops, {});
      QVERIFY(refused.has_value());
      QCOMPARE(*refused, std::string("The agent’s content for notes.md is missing or unreadable, so it cannot be "
                                     "kept; choose Keep Local for it."));
      QVERIFY(resolutionRefusal(ops, {{0, records::KeepAgent{}}}).has_value());
      QVERIFY(!resolutionRefusal(ops, {{0, records::KeepLocal{}}}).has_value());
      QVERIFY(!resolutionRefusal(ops, {{0, records::Edited{"mine"}}}).has_value());
    }
    QVERIFY(!resolutionRefusal({write("empty.txt", "")}, {}).has_value());
  }

  void keepingEverythingLocal() {
    const std::vector<ConflictCandidateOp> ops{write("a", "YQ=="), write("b", "Yg==")};
    // With no operations there is nothing of the agent's to apply, so the answer is true.
    QVERIFY(keepsEverythingLocal({}, {}));
    QVERIFY(keepsEverythingLocal(ops, {{0, records::KeepLocal{}}, {1, records::KeepLocal{}}}));
    // Operation 1 has no decision and so counts as the agent's, which is enough to make the answer
    // false.
    QVERIFY(!keepsEverythingLocal(ops, {{0, records::KeepLocal{}}}));
  }

  // Applies one long list to a prepared folder and then checks each effect. The operations run in
  // list order: the link is made at index 9, before the write at index 10 tries to go through it.
  void decisionsShapeTheFolder() {
    QTemporaryDir temporary;
    const fs::path folder = temporary.path().toStdString();
    put(folder / "kept.txt", "local\n");
    put(folder / "agent.txt", "local\n");
    put(folder / "edited.txt", "local\n");
    put(folder / "gone/inner.txt", "x");
    // The destination exists beforehand, so its absence at the end is the work of the move whose
    // source is missing.
    put(folder / "moved-to.txt", "old destination");
    put(folder / "renamed-by-edit.txt", "source");
    const std::vector<ConflictCandidateOp> ops{
        write("kept.txt", "YWdlbnQK"),
        write("agent.txt", "YWdlbnQK", 04755),
        write("edited.txt", "YWdlbnQK"),
        write("new/deep/file.bin", "/w==", 0),
        operation("create_dir", "made/dir"),
        operation("delete", "gone"),
        operation("delete", "never-there"),
        move("missing-source.txt", "moved-to.txt"),
        move("renamed-by-edit.txt", "renamed.txt"),
        symlink("link", "/etc"),
        write("link/escape.txt", "eA=="),
        write("../outside.txt", "eA=="),
        write("a/./b.txt", "eA=="),
        operation("chmod", "kept.txt"),
    };
    // Only indexes 0, 1, 2 and 8 are decided. The others take the agent's version, which is why
    // the new file, the folder, the deletion and the link need no entry here.
    const OpDecisions decisions{{0, records::KeepLocal{}}, {1, records::KeepAgent{}},
                                {2, records::Edited{"merged\n"}}, {8, records::Edited{"edited at the destination\n"}}};
    // No error is returned even though the list holds a deletion of something absent, paths that
    // leave the folder and an unknown kind. Such operations are passed over and the walk goes on.
    QCOMPARE(applyDecisions(folder, ops, decisions), std::nullopt);

    QCOMPARE(read(folder / "kept.txt"), std::string("local\n"));
    QCOMPARE(read(folder / "agent.txt"), std::string("agent\n"));
    // Permission bits only: the set-id bit never lands.
    QCOMPARE(fs::status(folder / "agent.txt").permissions() & fs::perms::mask, fs::perms(0755));
    QCOMPARE(read(folder / "edited.txt"), std::string("merged\n"));
    // The Base64 text /w== is the single byte FF. The operation asks for mode 0, and a file left
    // with that mode would read as empty here unless the tests run as root.
    QCOMPARE(read(folder / "new/deep/file.bin"), std::string("\xff"));
    QVERIFY(fs::is_directory(folder / "made/dir"));
    QVERIFY(!fs::exists(folder / "gone"));
    // A move with a missing source still clears its destination, so the old text does not stay
    // behind under the new name.
    QVERIFY(!fs::exists(folder / "moved-to.txt"));
    // For an edited move the user's text goes to the destination and the source stays where it
    // was, as the next line checks.
    QCOMPARE(read(folder / "renamed.txt"), std::string("edited at the destination\n"));
    QCOMPARE(read(folder / "renamed-by-edit.txt"), std::string("source"));
    // The link is created with its absolute target unchanged. What is prevented is writing through
    // it, which the next check covers.
    QCOMPARE(fs::read_symlink(folder / "link"), fs::path("/etc"));
    QVERIFY(!fs::exists("/etc/escape.txt"));
    QVERIFY(!fs::exists(folder.parent_path() / "outside.txt"));
    // The path a/./b.txt is passed over as a whole, before its parent folder is created.
    QVERIFY(!fs::exists(folder / "a"));
    // Files with this prefix must not remain after the walk. The iterator does not descend, so
    // only the top level of the folder is checked.
    for (const auto& entry : fs::directory_iterator(folder)) {
      QVERIFY2(!entry.path().filename().string().starts_with(".olto-drive-write-"), entry.path().c_str());
    }
  }

  // A plain file stands where the first write needs a folder. The error must name the path, and
  // the second write, which could have succeeded, must not be attempted.
  void aFileSystemErrorEndsTheWalk() {
    QTemporaryDir temporary;
    const fs::path folder = temporary.path().toStdString();
    put(folder / "blocker", "a file where a folder is needed");
    const std::vector<ConflictCandidateOp> ops{write("blocker/inner.txt", "eA=="), write("after.txt", "eA==")};
    const auto error = applyDecisions(folder, ops, {});
    QVERIFY(error.has_value());
    QVERIFY2(error->find("blocker") != std::string::npos, error->c_str());
    QVERIFY(!fs::exists(folder / "after.txt"));
  }

  void mergedTextsArePlainTextFilesOfTheirOwn() {
    // Only the last part of the path is used. Leading dots are dropped, spaces and angle brackets
    // become underscores, and .txt is added unless the name already ends in it. A path without a
    // file name becomes merged.txt.
    QCOMPARE(MergedTexts::plainTextName(QStringLiteral("docs/plan.md")), QStringLiteral("plan.md.txt"));
    QCOMPARE(MergedTexts::plainTextName(QStringLiteral("launch.desktop")), QStringLiteral("launch.desktop.txt"));
    QCOMPARE(MergedTexts::plainTextName(QStringLiteral("a/..hidden.sh")), QStringLiteral("hidden.sh.txt"));
    QCOMPARE(MergedTexts::plainTextName(QStringLiteral("page <x>.html")), QStringLiteral("page__x_.html.txt"));
    QCOMPARE(MergedTexts::plainTextName(QStringLiteral("notes.txt")), QStringLiteral("notes.txt"));
    QCOMPARE(MergedTexts::plainTextName(QStringLiteral("dir/")), QStringLiteral("merged.txt"));

    QTemporaryDir root;
    MergedTexts texts(root.path());
    // Both operations have the base name plan.md, so the files can only stay apart if the
    // operation index is part of where they are stored.
    const auto first = texts.write(0, QStringLiteral("first\n"), QStringLiteral("notes/plan.md"));
    const auto second = texts.write(1, QStringLiteral("second\n"), QStringLiteral("other/plan.md"));
    QVERIFY(first.error.isEmpty() && second.error.isEmpty());
    QVERIFY(first.path != second.path);
    QVERIFY(first.path.endsWith(QStringLiteral("/olto-drive-merged-plan.md.txt")));
    // Names that would run or render are plain text documents once saved.
    for (const QString& name : {QStringLiteral("launch.desktop"), QStringLiteral("run.sh"), QStringLiteral("page.html")}) {
      // The same index is written three times under different names, and each call returns the
      // path of the file it has just saved.
      const auto saved = texts.write(7, QStringLiteral("#!/bin/sh\n"), name);
      QVERIFY2(platform::isPlainTextDocument(saved.path), qPrintable(saved.path));
    }
    // The file lies in a folder for its operation, so one step up from there is the folder that
    // holds all the texts and has to be closed to other users.
    const QFileInfo folder(QFileInfo(first.path).path() + QStringLiteral("/.."));
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), QFile::Permissions());

    // The user edits the second file: the first operation still reads its own.
    QFile edited(second.path);
    QVERIFY(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
    edited.write("second, edited\n");
    edited.close();
    QCOMPARE(texts.read(0), std::optional<QString>(QStringLiteral("first\n")));
    QCOMPARE(texts.read(1), std::optional<QString>(QStringLiteral("second, edited\n")));
    // Nothing was written for index 2, so there is no text to read, which is different from an
    // empty text.
    QCOMPARE(texts.read(2), std::nullopt);
    QFile broken(first.path);
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // FF FE is not valid UTF-8. The read gives no value instead of a text with replacement
    // characters, which could otherwise be applied as if the user had written it.
    broken.write("\xff\xfe");
    broken.close();
    QCOMPARE(texts.read(0), std::nullopt);

    texts.clear();
    QVERIFY(!QFile::exists(first.path));
    QVERIFY(!QFile::exists(second.path));
    // The enclosing folder must be gone as well as the files, since the root is expected to be
    // empty.
    QVERIFY(QDir(root.path()).isEmpty());
  }

  // Sweeping goes by name prefix, one call for each prefix. Matching folders are removed with
  // their contents, and a folder with another name is left alone.
  void leftoversAreSweptAtStart() {
    QTemporaryDir root;
    QTemporaryDir elsewhere;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("olto-drive-merged-abc123/0")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("olto-drive-resolve-def456")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("other-folder")));
    // The link matches the prefix but points outside the root. It must neither be followed nor
    // removed, so both the link and its target are checked afterwards.
    QVERIFY(QFile::link(elsewhere.path(), root.filePath(QStringLiteral("olto-drive-merged-link"))));
    removeLeftoverFolders(root.path(), MergedTexts::folderPrefix());
    removeLeftoverFolders(root.path(), QStringLiteral("olto-drive-resolve-"));
    // QDir::System also lists links whose target is gone, so the link would still show up here if
    // the sweep had deleted the folder behind it.
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{QStringLiteral("olto-drive-merged-link"), QStringLiteral("other-folder")}));
    QVERIFY(QFileInfo(elsewhere.path()).isDir());
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::ConflictResolutionTest)

#include "conflict_resolution_test.moc"
