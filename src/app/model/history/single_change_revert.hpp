#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "records/revision_history.hpp"

namespace olto_app {
class CommandSession;
}

namespace olto_app {

// What reverting one change of a revision takes.
enum class RevertPlan {
  // The change offers nothing: no path, a directory's or a link's earlier
  // entry (the file commands write only regular files).
  Nothing,
  RemoveCreated,
  Restore,
  // A move: the earlier path back, then the moved-to path removed.
  RestoreAndRemoveMoved,
};
RevertPlan revertPlan(const records::ChangeRecord& change);

// Reverts one change against the revision before it, as the owner and with
// "--instruct": removes a created path, or writes the earlier content back
// (read with `cat`, or for content that is not text from an export of that
// revision into a private temporary folder), then removes a moved-to path.
// Runs its commands one after another and ends once; deletes itself after.
class SingleChangeRevert : public QObject {
  Q_OBJECT

 public:
  struct Outcome {
    // Something was committed.
    bool committed = false;
    // The line to show when it failed, also after a partial commit.
    std::optional<QString> error;
  };
  using Done = std::function<void(const Outcome&)>;

  // `base`: the global options every workspace command starts with.
  SingleChangeRevert(CommandSession& session, QStringList base, records::ChangeRecord change, QString previousRevision,
                     QString undoneSequence, QObject* parent);

  void start(Done done);

 private:
  QString summaryPrefix() const { return QStringLiteral("Undo rev ") + undone_; }
  void removeCreated();
  void restore();
  void exportPrevious();
  void writeBack(const QString& source);
  void removeMoved();
  void finish(Outcome outcome);
  void fail(const QString& error);

  CommandSession& session_;
  QStringList base_;
  records::ChangeRecord change_;
  RevertPlan plan_;
  QString previous_;
  QString undone_;
  QString beforePath_;
  QString afterPath_;
  std::unique_ptr<QTemporaryDir> work_;
  Done done_;
};

}  // namespace olto_app
