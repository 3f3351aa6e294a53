#include "model/conflicts/conflict_operation_presentation.hpp"

#include <array>

#include "model/support/qt_text.hpp"
#include "text/display_numbers.hpp"

namespace olto_app {

namespace {

using Kind = records::ConflictCandidateOp::Kind;

// The symbol points to a string literal, so it needs no owner.
struct Title {
  const char* symbol;
  bool warns;
  QString text;
};

Title titleOf(const records::ConflictCandidateOp& op) {
  // Only the binary write uses the payload, for its size; a missing one counts as 0 bytes.
  const auto raw = op.rawData();
  switch (op.kind()) {
    case Kind::write:
      return {"doc.zipper", false,
              QStringLiteral("Binary file update (") + qText(text::byteText(raw ? static_cast<double>(raw->size()) : 0)) +
                  u')'};
    case Kind::writeUpload:
      return {"icloud.and.arrow.up", true,
              QStringLiteral("Server-sealed upload (") + qText(op.upload_id.value_or("unknown")) + u')'};
    case Kind::createDir:
      return {"folder.badge.plus", false,
              QStringLiteral("Agent proposes creating directory ") + qText(op.path.value_or("?"))};
    case Kind::symlink:
      return {"link", false, QStringLiteral("Agent proposes creating a symbolic link")};
    case Kind::remove:
      // Comparing the optional with true treats an unset flag like false: no suffix in either
      // case.
      return {"trash.fill", true,
              QStringLiteral("Agent proposes deleting ") + qText(op.path.value_or("this path")) +
                  (op.recursive == true ? QStringLiteral(" (recursively)") : QString())};
    case Kind::move:
      return {"arrow.right.doc.on.clipboard", false, QStringLiteral("Agent proposes moving/renaming a path")};
    case Kind::unknown:
      // Listing this kind instead of using a default lets the compiler warn when a new kind has no
      // title.
      break;
  }
  return {"", false, {}};
}

QString explanationOf(Kind kind) {
  switch (kind) {
    case Kind::write:
      return QStringLiteral(
          "This candidate payload is binary (non-UTF8). Olto Drive preserves the exact raw bytes — choose Keep Local "
          "or Keep Agent without text truncation.");
    case Kind::writeUpload:
      return QStringLiteral(
          "Upload bytes are stored out-of-band on the server and are not present in local conflict JSON. Keep Local "
          "here or resolve via the CLI.");
    case Kind::remove:
      return QStringLiteral("Choose Keep Local to preserve the existing file/folder, or Keep Agent to apply the deletion.");
    default:
      return {};
  }
}

}  // namespace

QString operationKindName(Kind kind) {
  // Indexed by the enumerator's value, so the order must follow the enum; "delete" is the name for
  // Kind::remove.
  static const std::array<QString, 7> kNames = {
      QStringLiteral("write"),  QStringLiteral("writeUpload"), QStringLiteral("createDir"), QStringLiteral("symlink"),
      QStringLiteral("delete"), QStringLiteral("move"),        QStringLiteral("unknown")};
  return kNames[static_cast<std::size_t>(kind)];
}

ConflictOperationPresentation conflictOperationPresentation(const records::ConflictCandidateOp& op) {
  const Kind kind = op.kind();
  ConflictOperationPresentation shown;
  shown.kind = operationKindName(kind);
  shown.badge = qText(op.badge());
  shown.deletion = kind == Kind::remove;
  shown.displayPath = qText(op.displayPath());
  // "docs/a.txt" gives "a.txt"; a path without a slash is its own name.
  shown.name = shown.displayPath.section(u'/', -1);
  shown.effectivePath = qText(op.effectivePath().value_or(""));
  shown.agentText = qText(op.decodedUTF8().value_or(""));
  const Title title = titleOf(op);
  shown.titleSymbol = QString::fromLatin1(title.symbol);
  shown.titleWarns = title.warns;
  shown.titleText = title.text;
  // Filled for every kind, so the text being set does not mean that the kind is unknown.
  shown.unsupportedText = QStringLiteral("Unsupported operation kind: ") + qText(op.op.value_or("unknown"));
  shown.explanation = explanationOf(kind);
  if (kind == Kind::createDir && op.mode) {
    // Base 8 gives the usual notation: a mode of 493 reads "755".
    shown.modeLine = QStringLiteral("POSIX mode: ") + QString::number(*op.mode, 8);
  }
  // The labels of each pair are padded to the same length, so the paths line up in a fixed-width
  // font.
  if (kind == Kind::move) {
    shown.pathFirst = QStringLiteral("FROM: ") + qText(op.from.value_or("?"));
    shown.pathSecond = QStringLiteral("TO:   ") + qText(op.to.value_or("?"));
  } else if (kind == Kind::symlink) {
    shown.pathFirst = QStringLiteral("LINK:   ") + qText(op.path.value_or("?"));
    shown.pathSecond = QStringLiteral("TARGET: ") + qText(op.target.value_or("?"));
  }
  return shown;
}

}  // namespace olto_app
