#pragma once

#include <QString>
#include <QtCore/qobjectdefs.h>

#include "records/conflict_detail.hpp"

namespace olto_app {

// One candidate operation as the review sheet shows it: its chip, the row
// above its diff or card, and the card that says in words what an operation
// other than a text write does.
struct ConflictOperationPresentation {
  Q_GADGET
  // "write", "writeUpload", "createDir", "symlink", "delete", "move" or "unknown".
  Q_PROPERTY(QString kind MEMBER kind FINAL)
  Q_PROPERTY(QString badge MEMBER badge FINAL)
  // A deletion: its badge is tinted as a warning.
  Q_PROPERTY(bool deletion MEMBER deletion FINAL)
  Q_PROPERTY(QString displayPath MEMBER displayPath FINAL)
  // The last component of the display path.
  Q_PROPERTY(QString name MEMBER name FINAL)
  // The path a merged text is written to; "" without one.
  Q_PROPERTY(QString effectivePath MEMBER effectivePath FINAL)
  // The agent's text of a text write; "" for any other operation.
  Q_PROPERTY(QString agentText MEMBER agentText FINAL)
  // The card's headline: an SF Symbols name, tinted as a warning or not, and
  // its words; no words for a kind this app does not know.
  Q_PROPERTY(QString titleSymbol MEMBER titleSymbol FINAL)
  Q_PROPERTY(bool titleWarns MEMBER titleWarns FINAL)
  Q_PROPERTY(QString titleText MEMBER titleText FINAL)
  // What the card says of a kind it does not know, naming it as the program did.
  Q_PROPERTY(QString unsupportedText MEMBER unsupportedText FINAL)
  // How the decisions apply to a binary write, an upload or a deletion; "" otherwise.
  Q_PROPERTY(QString explanation MEMBER explanation FINAL)
  // A new directory's permission bits in octal; "" without them.
  Q_PROPERTY(QString modeLine MEMBER modeLine FINAL)
  // A link's path and target, or a move's source and destination; "" for other kinds.
  Q_PROPERTY(QString pathFirst MEMBER pathFirst FINAL)
  Q_PROPERTY(QString pathSecond MEMBER pathSecond FINAL)

 public:
  QString kind = QStringLiteral("unknown");
  QString badge;
  bool deletion = false;
  QString displayPath;
  QString name;
  QString effectivePath;
  QString agentText;
  QString titleSymbol;
  bool titleWarns = false;
  QString titleText;
  QString unsupportedText;
  QString explanation;
  QString modeLine;
  QString pathFirst;
  QString pathSecond;

  bool operator==(const ConflictOperationPresentation&) const = default;
};

// The screens' name of an operation kind.
QString operationKindName(records::ConflictCandidateOp::Kind kind);

ConflictOperationPresentation conflictOperationPresentation(const records::ConflictCandidateOp& op);

}  // namespace olto_app
