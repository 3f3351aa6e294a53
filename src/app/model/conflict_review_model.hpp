#pragma once

#include <optional>

#include <QDir>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "model/drive_model.hpp"
#include "model/merged_texts.hpp"
#include "model/resolution_folder.hpp"
#include "records/conflict_detail.hpp"

namespace olto_app {

struct ConflictReviewOptions {
  // Where the resolution checkouts and the merged texts are made.
  QString temporaryRoot = QDir::tempPath();
};

// The conflict review: the detail of the conflict on the review sheet, the
// head texts it compares with, the resolution operation by operation in a
// checkout of the head, the merged texts handed to the user's editor, and
// the discard. Busy actions go through the DriveModel.
class ConflictReviewModel : public QObject {
  Q_OBJECT
  // The detail of the conflict on the sheet (see conflictDetailVariant);
  // null while it loads and once the sheet is gone. Screens may only clear it.
  Q_PROPERTY(QVariant inspectedConflictDetail READ inspectedConflictDetail WRITE setInspectedConflictDetail NOTIFY
                 inspectedConflictDetailChanged)
  // The conflict whose discard the user is asked to confirm; null otherwise.
  Q_PROPERTY(QVariant discarding READ discarding WRITE setDiscarding NOTIFY discardingChanged)
  // The program refused the last resolution because it changes
  // agent-instruction files: the sheet asks before it commits with them.
  Q_PROPERTY(bool instructionApprovalNeeded READ instructionApprovalNeeded NOTIFY instructionApprovalNeededChanged)

 public:
  explicit ConflictReviewModel(DriveModel& drive, ConflictReviewOptions options = {}, QObject* parent = nullptr);

  QVariant inspectedConflictDetail() const;
  void setInspectedConflictDetail(const QVariant& detail);
  const std::optional<records::ConflictInspectDetail>& detail() const { return detail_; }
  QVariant discarding() const { return discarding_; }
  void setDiscarding(const QVariant& conflict);
  bool instructionApprovalNeeded() const { return instructionApprovalNeeded_; }

  // Opens the review sheet of a conflict (a map with its "conflict_id") and
  // loads its detail.
  Q_INVOKABLE void inspectConflict(const QVariant& conflict);
  // Reads a workspace path's text at the head; the answer comes with
  // headFileContentRead under the number returned.
  Q_INVOKABLE int readHeadFileContent(const QString& path);
  // Resolves the conflict on the sheet with the decisions per operation
  // position ("0", "1", …, each {"decision": "keepLocal" | "keepAgent" |
  // "edited", "text": …}); a position without one takes the agent's
  // operation. Changes to agent-instruction files are committed only with
  // allowInstruct, which the sheet passes once the user approved them.
  Q_INVOKABLE void resolveConflictOperations(const QString& conflictId, const QVariantMap& decisions,
                                             bool allowInstruct);
  void resolve(const QString& conflictId, const OpDecisions& decisions, bool allowInstruct);
  // Saves an operation's merged text as plain text and opens it in the
  // user's editor; the file's path, or empty on failure.
  Q_INVOKABLE QString openConflictMergedInEditor(int position, const QString& merged, const QString& filename);
  // The operation's merged text as the editor left it; null when unreadable.
  Q_INVOKABLE QVariant readMergedFile(int position) const;
  // Discards a conflict (a map with its "conflict_id"); its sheet closes.
  Q_INVOKABLE void discard(const QVariant& conflict);

  // Removes what an earlier run of the app left in the temporary folder.
  void sweepLeftovers() const;

  static OpDecisions decisionsFromVariant(const QVariantMap& decisions);

 signals:
  void inspectedConflictDetailChanged();
  void discardingChanged();
  void instructionApprovalNeededChanged();
  // `content` is the text, or null when the head text could not be read.
  void headFileContentRead(int request, const QVariant& content);

 private:
  void setDetail(std::optional<records::ConflictInspectDetail> detail);
  void setInstructionApprovalNeeded(bool needed);
  void sheetChanged();
  void finishResolution(const QString& error, bool instructionRefused);

  DriveModel& drive_;
  ConflictReviewOptions options_;
  MergedTexts merged_;
  std::optional<records::ConflictInspectDetail> detail_;
  QVariant discarding_;
  bool instructionApprovalNeeded_ = false;
  // The sheet the detail belongs to; empty when none is shown.
  QString sheet_;
  quint64 inspectGeneration_ = 0;
  int headReads_ = 0;
};

}  // namespace olto_app
