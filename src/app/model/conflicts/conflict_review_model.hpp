#pragma once

#include <optional>

#include <QDir>
#include <QString>
#include <QVariant>

#include "model/conflicts/conflict_commands.hpp"
#include "model/conflicts/merged_texts.hpp"
#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"
#include "model/session/sheet_router.hpp"

namespace olto_app {

struct ConflictReviewOptions {
  // Where the resolution checkouts and the merged texts are made.
  QString temporaryRoot = QDir::tempPath();
};

// The conflict review: the detail of the conflict on the review sheet, the
// head texts it compares with, the resolution operation by operation in a
// checkout of the head, the merged texts handed to the user's editor, and
// the discard. Busy actions go through the command session.
class ConflictReviewModel : public olto_app::ConflictCommands {
  Q_OBJECT

 public:
  ConflictReviewModel(CommandSession& session, SheetRouter& sheets, DriveModel& drive,
                      ConflictReviewOptions options = {}, QObject* parent = nullptr);

  // The detail as conflictDetailVariant makes it.
  QVariant inspectedConflictDetail() const override;
  void setInspectedConflictDetail(const QVariant& detail) override;
  const std::optional<records::ConflictInspectDetail>& detail() const override { return detail_; }
  QVariant discarding() const override { return discarding_; }
  void setDiscarding(const QVariant& conflict) override;
  bool instructionApprovalNeeded() const override { return instructionApprovalNeeded_; }

  void inspectConflict(const QVariant& conflict) override;
  int readHeadFileContent(const QString& path) override;
  // A position without a decision takes the agent's operation.
  void resolve(const QString& conflictId, const OpDecisions& decisions, bool allowInstruct) override;
  QString openConflictMergedInEditor(int position, const QString& merged, const QString& filename) override;
  std::optional<QString> readMergedFile(int position) const override;
  void discard(const QVariant& conflict) override;

  // Removes what an earlier run of the app left in the temporary folder.
  void sweepLeftovers() const;

 private:
  void setDetail(std::optional<records::ConflictInspectDetail> detail);
  void setInstructionApprovalNeeded(bool needed);
  void sheetChanged();
  void finishResolution(const QString& error, bool instructionRefused);

  CommandSession& session_;
  SheetRouter& sheets_;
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
