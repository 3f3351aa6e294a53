#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "model/conflicts/conflict_commands.hpp"
#include "support/recorded_calls.hpp"

namespace olto_app::testing {

// Carries ConflictReviewModel's names for the conflict screens under test
// and records the actions they call. The detail is set as the program
// prints it; head texts answer when `answerReads` is called.
class StandInConflicts : public ConflictCommands {
  Q_OBJECT
  // Set by the tests, as the program's refusal would.
  Q_PROPERTY(bool instructionApprovalNeeded READ instructionApprovalNeeded WRITE setInstructionApprovalNeeded NOTIFY
                 instructionApprovalNeededChanged)
  // Path to head text; a path without one is unreadable.
  Q_PROPERTY(QVariantMap headTexts MEMBER headTexts_)
  // Position to the text the user's editor left.
  Q_PROPERTY(QVariantMap mergedFiles MEMBER mergedFiles_)
  // The paths read so far, in order.
  Q_PROPERTY(QStringList reads READ reads)

 public:
  using ConflictCommands::ConflictCommands;

  QVariant inspectedConflictDetail() const override { return shown_; }
  QStringList reads() const { return reads_; }
  void setInspectedConflictDetail(const QVariant& detail) override;
  QVariant discarding() const override { return discarding_; }
  void setDiscarding(const QVariant& conflict) override;
  bool instructionApprovalNeeded() const override { return instructionApprovalNeeded_; }
  void setInstructionApprovalNeeded(bool needed);
  const std::optional<records::ConflictInspectDetail>& detail() const override { return detail_; }
  int readHeadFileContent(const QString& path) override;
  QString openConflictMergedInEditor(int position, const QString& merged, const QString& filename) override;
  std::optional<QString> readMergedFile(int position) const override;
  void resolve(const QString& conflictId, const OpDecisions& decisions, bool allowInstruct) override;

  void inspectConflict(const QVariant& conflict) override { record(QStringLiteral("inspectConflict"), conflict); }
  void discard(const QVariant& conflict) override { record(QStringLiteral("discard"), conflict); }
  // Answers every read so far from headTexts.
  Q_INVOKABLE void answerReads();
  // The calls of that action, each {name, argument}.
  Q_INVOKABLE QVariantList called(const QString& name) const { return calls_.named(name); }

 private:
  void record(const QString& name, const QVariant& argument) { calls_.add(name, argument); }

  QVariant shown_ = QVariant::fromValue(nullptr);
  std::optional<records::ConflictInspectDetail> detail_;
  QVariant discarding_;
  bool instructionApprovalNeeded_ = false;
  QVariantMap headTexts_;
  QVariantMap mergedFiles_;
  QStringList reads_;
  RecordedCalls calls_;
};

}  // namespace olto_app::testing
