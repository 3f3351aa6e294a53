#pragma once

#include <optional>

#include <QObject>
#include <QString>
#include <QVariant>

#include "model/conflicts/resolution_folder.hpp"
#include "records/conflict_detail.hpp"

namespace olto_app {

// What a conflict review runs and what its sheets read: the detail of the
// conflict on the sheet, the head texts it compares with, the merged texts
// handed to the user's editor, the resolution and the discard question.
// ConflictReviewModel runs them through olto-drive.
class ConflictCommands : public QObject {
  Q_OBJECT
  // The detail of the conflict on the sheet as a map; null while it loads
  // and once the sheet is gone. Screens may only clear it.
  Q_PROPERTY(QVariant inspectedConflictDetail READ inspectedConflictDetail WRITE setInspectedConflictDetail NOTIFY
                 inspectedConflictDetailChanged FINAL)
  // The conflict whose discard the user is asked to confirm; null otherwise.
  Q_PROPERTY(QVariant discarding READ discarding WRITE setDiscarding NOTIFY discardingChanged FINAL)
  // The program refused the last resolution because it changes
  // agent-instruction files: the sheet asks before it commits with them.
  // Not final: the tests' stand-in makes it writable.
  Q_PROPERTY(bool instructionApprovalNeeded READ instructionApprovalNeeded NOTIFY instructionApprovalNeededChanged)

 public:
  using QObject::QObject;

  virtual QVariant inspectedConflictDetail() const = 0;
  virtual void setInspectedConflictDetail(const QVariant& detail) = 0;
  virtual QVariant discarding() const = 0;
  virtual void setDiscarding(const QVariant& conflict) = 0;
  virtual bool instructionApprovalNeeded() const = 0;

  // The detail of the conflict on the sheet; none while it loads and once
  // the sheet is gone.
  virtual const std::optional<records::ConflictInspectDetail>& detail() const = 0;
  // Reads a workspace path's text at the head; the answer comes with
  // headFileContentRead under the number returned.
  virtual int readHeadFileContent(const QString& path) = 0;
  // Saves an operation's merged text as plain text and opens it in the
  // user's editor; the file's path, or empty on failure.
  virtual QString openConflictMergedInEditor(int position, const QString& merged, const QString& filename) = 0;
  // The operation's merged text as the editor left it; none when unreadable.
  virtual std::optional<QString> readMergedFile(int position) const = 0;
  // Resolves the conflict on the sheet with the decisions per operation
  // position. Changes to agent-instruction files are committed only with
  // allowInstruct, passed once the user approved them.
  virtual void resolve(const QString& conflictId, const OpDecisions& decisions, bool allowInstruct) = 0;
  // Opens the review sheet of a conflict (a map with its "conflict_id") and
  // loads its detail.
  Q_INVOKABLE virtual void inspectConflict(const QVariant& conflict) = 0;
  // Discards a conflict (a map with its "conflict_id"); its sheet closes.
  Q_INVOKABLE virtual void discard(const QVariant& conflict) = 0;

 signals:
  void inspectedConflictDetailChanged();
  void discardingChanged();
  void instructionApprovalNeededChanged();
  // `content` is the text, or null when the head text could not be read.
  void headFileContentRead(int request, const QVariant& content);
};

}  // namespace olto_app
