#pragma once

#include <optional>

#include <QObject>
#include <QString>
#include <QVariant>

#include "model/conflicts/resolution_folder.hpp"
#include "records/conflict_detail.hpp"

namespace olto_app {

// What a conflict review runs: the detail of the conflict on the sheet, the
// head texts it compares with, the merged texts handed to the user's editor
// and the resolution. ConflictReviewModel runs them through olto-drive.
class ConflictCommands : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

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

 signals:
  void inspectedConflictDetailChanged();
  // `content` is the text, or null when the head text could not be read.
  void headFileContentRead(int request, const QVariant& content);
};

}  // namespace olto_app
