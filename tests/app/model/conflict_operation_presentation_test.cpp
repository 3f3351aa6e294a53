// What the review sheet shows of each kind of candidate operation, from the
// operation as `conflicts --inspect` prints it: the card's headline, its
// explanation, the mode and path lines, and the agent's text of a text write.

#include <QtTest>

#include <nlohmann/json.hpp>

#include "model/conflicts/conflict_operation_presentation.hpp"

namespace olto_app {

namespace {

// The operation's JSON with single quotes for double ones.
ConflictOperationPresentation shown(QString json) {
  // Every single quote is replaced, so no value in the test JSON may contain an apostrophe.
  json.replace(u'\'', u'"');
  const auto op = records::readConflictCandidateOp(nlohmann::json::parse(json.toStdString()));
  // Malformed JSON already throws in parse(). This stops the program when the JSON is well formed
  // but the reader does not accept it as an operation, which would be a mistake in the test data.
  if (!op) {
    qFatal("unreadable operation: %s", qPrintable(json));
  }
  return conflictOperationPresentation(*op);
}

// The tests compare whole sentences, so a change to the wording in the presentation must be
// repeated in these three constants.
const QString kBinary =
    QStringLiteral("This candidate payload is binary (non-UTF8). Olto Drive preserves the exact raw bytes — choose "
                   "Keep Local or Keep Agent without text truncation.");
const QString kUpload =
    QStringLiteral("Upload bytes are stored out-of-band on the server and are not present in local conflict JSON. "
                   "Keep Local here or resolve via the CLI.");
const QString kDelete =
    QStringLiteral("Choose Keep Local to preserve the existing file/folder, or Keep Agent to apply the deletion.");

}  // namespace

// Both tests of the kinds and the test of the paths go through shown(), so they cover the reading
// of the JSON together with the choice of texts, symbols and flags.
class ConflictOperationPresentationTest : public QObject {
  Q_OBJECT

 private slots:
  // One row per kind of operation, with further rows for missing or unreadable fields. Each row
  // states everything the card shows, so fields that a kind does not use are checked to be empty
  // too.
  void card_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("explanation");
    // The mode line, then the two path lines, joined by "|".
    QTest::addColumn<QString>("lines");

    // The Base64 text //8= decodes to the two bytes FF FF. The size in the title comes from the
    // decoded bytes, and FF cannot occur in UTF-8, which makes the write binary.
    QTest::newRow("binary write") << "{'op':'write','path':'b.bin','bytes':'//8='}"
                                  << "write" << "doc.zipper" << false << "Binary file update (2 B)" << kBinary << "||";
    // Bytes that cannot be decoded still give a card: it counts them as 0 B and treats the write
    // as binary, so the agent's content is not mistaken for text.
    QTest::newRow("write, no Base64") << "{'op':'write','path':'w.bin','bytes':'not Base64'}"
                                      << "write" << "doc.zipper" << false << "Binary file update (0 B)" << kBinary
                                      << "||";
    QTest::newRow("upload") << "{'op':'write_upload','path':'u.bin','upload_id':'up-7'}"
                            << "writeUpload" << "icloud.and.arrow.up" << true << "Server-sealed upload (up-7)"
                            << kUpload << "||";
    // The operation name is matched without regard to case, and a missing upload id is shown as
    // "unknown".
    QTest::newRow("upload, no id") << "{'op':'WRITE_UPLOAD','path':'u.bin'}"
                                   << "writeUpload" << "icloud.and.arrow.up" << true
                                   << "Server-sealed upload (unknown)" << kUpload << "||";
    // Set-id and sticky bits are dropped when the mode is read.
    QTest::newRow("directory with a mode") << "{'op':'create_dir','path':'src/new','mode':3565}"
                                           << "createDir" << "folder.badge.plus" << false
                                           << "Agent proposes creating directory src/new" << ""
                                           << "POSIX mode: 755||";
    // A missing path becomes "?", and without a mode the mode line stays empty instead of showing
    // a zero.
    QTest::newRow("directory, no path nor mode") << "{'op':'create_dir'}"
                                                 << "createDir" << "folder.badge.plus" << false
                                                 << "Agent proposes creating directory ?" << "" << "||";
    // The labels are padded to the same width, so the link's path and its target line up under
    // each other.
    QTest::newRow("link") << "{'op':'symlink','path':'l','target':'../t'}"
                          << "symlink" << "link" << false << "Agent proposes creating a symbolic link" << ""
                          << "|LINK:   l|TARGET: ../t";
    QTest::newRow("link, no target") << "{'op':'symlink','path':'l'}"
                                     << "symlink" << "link" << false << "Agent proposes creating a symbolic link"
                                     << "" << "|LINK:   l|TARGET: ?";
    // The suffix "(recursively)" depends on the flag, as the next row shows with the flag set to
    // false.
    QTest::newRow("recursive deletion") << "{'op':'delete','path':'build','recursive':true}"
                                        << "delete" << "trash.fill" << true
                                        << "Agent proposes deleting build (recursively)" << kDelete << "||";
    QTest::newRow("deletion, no path") << "{'op':'delete','recursive':false}"
                                       << "delete" << "trash.fill" << true << "Agent proposes deleting this path"
                                       << kDelete << "||";
    QTest::newRow("move") << "{'op':'move','from':'a/x.txt','to':'b/y.txt'}"
                          << "move" << "arrow.right.doc.on.clipboard" << false
                          << "Agent proposes moving/renaming a path" << "" << "|FROM: a/x.txt|TO:   b/y.txt";
    // Only the missing side of the move becomes "?"; the known destination is still shown.
    QTest::newRow("move, no source") << "{'op':'move','to':'b/y.txt'}"
                                     << "move" << "arrow.right.doc.on.clipboard" << false
                                     << "Agent proposes moving/renaming a path" << "" << "|FROM: ?|TO:   b/y.txt";
    // A mode on anything but a new directory is not shown.
    QTest::newRow("unknown kind") << "{'op':'chmod','path':'x','mode':420}"
                                  << "unknown" << "" << false << "" << "" << "||";
  }
  // Checks one row of card_data() field by field. Qt Test pairs the two by name, so renaming one
  // without the other would leave this function without its data.
  void card() {
    QFETCH(QString, operation);
    QFETCH(QString, kind);
    QFETCH(QString, symbol);
    QFETCH(bool, warns);
    QFETCH(QString, title);
    QFETCH(QString, explanation);
    QFETCH(QString, lines);
    const ConflictOperationPresentation op = shown(operation);
    QCOMPARE(op.kind, kind);
    QCOMPARE(op.titleSymbol, symbol);
    QCOMPARE(op.titleWarns, warns);
    QCOMPARE(op.titleText, title);
    QCOMPARE(op.explanation, explanation);
    // Joining the lines also checks their places: a path that slipped into the mode line would
    // move a separator and fail the row.
    QCOMPARE(QStringList({op.modeLine, op.pathFirst, op.pathSecond}).join(u'|'), lines);
    // The deletion flag must agree with the kind in every row, so it is also checked to be false
    // for the other kinds.
    QCOMPARE(op.deletion, kind == QStringLiteral("delete"));
  }

  // The unknown kind is named as the program wrote it; a missing name is "unknown".
  void unsupportedKindIsNamed() {
    // Known names are matched without case, but an unknown one keeps its capital letter in the
    // text.
    QCOMPARE(shown("{'op':'Chmod','path':'x'}").unsupportedText, QStringLiteral("Unsupported operation kind: Chmod"));
    QCOMPARE(shown("{'path':'x'}").unsupportedText, QStringLiteral("Unsupported operation kind: unknown"));
    // No operation at all: the card's kind when nothing is selected.
    QCOMPARE(ConflictOperationPresentation().kind, QStringLiteral("unknown"));
  }

  // The chip's and the merged editor's members: only a text write carries
  // the agent's text; a move's name is its destination's.
  void pathsAndAgentText() {
    // The Base64 text YWdlbnQK decodes to "agent" and a newline, which is valid UTF-8, so the
    // agent's text is filled in with its line ending intact.
    const ConflictOperationPresentation text = shown("{'op':'write','path':'notes/plan.md','bytes':'YWdlbnQK'}");
    QCOMPARE(text.badge, QStringLiteral("WRITE"));
    QCOMPARE(text.name, QStringLiteral("plan.md"));
    QCOMPARE(text.effectivePath, QStringLiteral("notes/plan.md"));
    QCOMPARE(text.agentText, QStringLiteral("agent\n"));
    QCOMPARE(shown("{'op':'write','path':'b.bin','bytes':'//8='}").agentText, QString());
    const ConflictOperationPresentation move = shown("{'op':'move','from':'a/x.txt','to':'b/y.txt'}");
    // The display path shows both ends of the move, while the name and the effective path take the
    // destination alone.
    QCOMPARE(move.displayPath, QStringLiteral("a/x.txt → b/y.txt"));
    QCOMPARE(move.name, QStringLiteral("y.txt"));
    QCOMPARE(move.effectivePath, QStringLiteral("b/y.txt"));
    // The card's title says "this path" for such a deletion, but the effective path stays empty,
    // so that wording never stands in for a real path.
    QCOMPARE(shown("{'op':'delete'}").effectivePath, QString());
  }
};

}  // namespace olto_app

QTEST_GUILESS_MAIN(olto_app::ConflictOperationPresentationTest)
#include "conflict_operation_presentation_test.moc"
