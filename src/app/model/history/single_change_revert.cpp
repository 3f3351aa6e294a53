/*
 * Decides what undoing one change takes and carries it out as a chain of session commands, each
 * started from the callback of the one before. The plan is fixed at construction, and start()
 * picks the branch: an rm for a created path, or a cat of the earlier content, with an export as
 * its fallback, followed by a write and, for a move, an rm. The branches all end in finish(),
 * directly or through fail(). The object deletes itself there, so it must live on the heap and be
 * started once.
 */
#include "model/history/single_change_revert.hpp"

#include <QDir>
#include <QSaveFile>

#include "model/history/exported_file.hpp"
#include "model/session/command_session.hpp"
#include "model/support/command_line.hpp"
#include "records/conflict_detail.hpp"

namespace olto_app {

namespace {

QString pathOf(const std::optional<records::EntryRef>& entry) {
  return entry && entry->path ? QString::fromStdString(*entry->path) : QString();
}

}  // namespace

// With `before` at a.txt, an `after` at b.txt is a move, while an `after` at a.txt, or none as for
// a deletion, is a plain restore. Only an `after` with a path is a creation.
RevertPlan revertPlan(const records::ChangeRecord& change) {
  const bool afterHasPath = change.after && change.after->path;
  if (!change.before) {
    return afterHasPath ? RevertPlan::RemoveCreated : RevertPlan::Nothing;
  }
  if (!change.before->path) {
    return RevertPlan::Nothing;
  }
  // Reading a link's earlier entry would write its target as a file, and the
  // export holds it as a real link, which must never be followed.
  const std::string kind = change.before->kind.value_or("");
  // An entry without a kind became "" above and is restored like a regular file.
  if (kind == "directory" || kind == "symlink") {
    return RevertPlan::Nothing;
  }
  if (afterHasPath && *change.after->path != *change.before->path) {
    return RevertPlan::RestoreAndRemoveMoved;
  }
  return RevertPlan::Restore;
}

// The plan and both paths are made from `change_`, not from the moved-from parameter, so `change_`
// must stay declared before them.
SingleChangeRevert::SingleChangeRevert(CommandSession& session, QStringList base, records::ChangeRecord change,
                                       QString previousRevision, QString undoneSequence, QObject* parent)
    : QObject(parent),
      session_(session),
      base_(std::move(base)),
      change_(std::move(change)),
      plan_(revertPlan(change_)),
      previous_(std::move(previousRevision)),
      undone_(std::move(undoneSequence)),
      beforePath_(pathOf(change_.before)),
      afterPath_(pathOf(change_.after)) {}

void SingleChangeRevert::start(Done done) {
  done_ = std::move(done);
  switch (plan_) {
    case RevertPlan::Nothing:
      // Nothing to do is neither a commit nor an error. Here `done` runs before start() returns.
      finish({.committed = false, .error = std::nullopt});
      return;
    case RevertPlan::RemoveCreated:
      removeCreated();
      return;
    case RevertPlan::Restore:
    case RevertPlan::RestoreAndRemoveMoved:
      restore();
      return;
  }
}

void SingleChangeRevert::removeCreated() {
  QStringList options = ownerCommitOptions(summaryPrefix() + QStringLiteral(": remove ") + afterPath_);
  // This plan is chosen only when `after` has a path, so the dereference holds and `afterPath_` is
  // set.
  if (change_.after->kind == "directory") {
    options.append(QStringLiteral("--recursive"));
  }
  session_.run(commandLine(base_ + QStringList{QStringLiteral("rm")}, options, {afterPath_}), this,
               [this](const bridge::CommandOutcome& outcome) {
                 if (!outcome.succeeded) {
                   fail(outcome.error);
                   return;
                 }
                 finish({.committed = true, .error = std::nullopt});
               });
}

void SingleChangeRevert::restore() {
  // Private to this user (0700) and removed when the revert ends.
  work_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/olto-drive-undo-XXXXXX"));
  if (!work_->isValid()) {
    fail(work_->errorString());
    return;
  }
  session_.run(
      commandLine(base_ + QStringList{QStringLiteral("cat")}, {QStringLiteral("--revision"), previous_}, {beforePath_}),
      this, [this](const bridge::CommandOutcome& outcome) {
        // Content that is not UTF-8 text cannot be read with cat: the export has it.
        if (!outcome.succeeded) {
          exportPrevious();
          return;
        }
        const auto document = records::parseDocument(outcome.output.toStdString());
        // A parse error is carried into `cat`, so unparsable output and an unreadable envelope
        // meet in the one check below and both lead to the export.
        const auto cat = document ? records::readCatEnvelope(*document)
                                  : records::Read<records::CatEnvelope>(std::unexpect, document.error());
        if (!cat) {
          exportPrevious();
          return;
        }
        const QString payload = work_->filePath(QStringLiteral("payload.bin"));
        QSaveFile file(payload);
        // Comparing the written size catches a short write, and QSaveFile puts payload.bin in
        // place only on commit, so the write command cannot be given a partial file.
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(QByteArray::fromStdString(cat->content)) != qint64(cat->content.size()) || !file.commit()) {
          fail(file.errorString());
          return;
        }
        writeBack(payload);
      });
}

// Exports the previous revision into the temporary folder and picks the one file from it. A
// failure here ends the revert, as there is no further fallback.
void SingleChangeRevert::exportPrevious() {
  const QString destination = work_->filePath(QStringLiteral("export"));
  session_.run(commandLine(base_ + QStringList{QStringLiteral("export")}, {QStringLiteral("--revision"), previous_},
                           {destination}),
               this, [this, destination](const bridge::CommandOutcome& outcome) {
                 if (!outcome.succeeded) {
                   fail(outcome.error);
                   return;
                 }
                 const auto source = exportedRegularFile(destination, beforePath_);
                 if (!source) {
                   fail(QStringLiteral("Couldn’t locate ") + beforePath_ + QStringLiteral(" in rev ") + previous_);
                   return;
                 }
                 writeBack(*source);
               });
}

// `source` lies inside the temporary folder, either as the payload or within the export, so
// finish() must not run before this command has ended.
void SingleChangeRevert::writeBack(const QString& source) {
  session_.run(commandLine(base_ + QStringList{QStringLiteral("write")},
                           QStringList{QStringLiteral("--file"), source} +
                               ownerCommitOptions(summaryPrefix() + QStringLiteral(": restore ") + beforePath_),
                           {beforePath_}),
               this, [this](const bridge::CommandOutcome& outcome) {
                 if (!outcome.succeeded) {
                   fail(outcome.error);
                   return;
                 }
                 // The moved-to path is removed only after the earlier one is written back: if the
                 // write fails, the file is still where the move left it.
                 if (plan_ == RevertPlan::RestoreAndRemoveMoved) {
                   removeMoved();
                   return;
                 }
                 finish({.committed = true, .error = std::nullopt});
               });
}

// The write has already been committed by now, so both outcomes report `committed` as true and a
// failing rm only adds the error.
void SingleChangeRevert::removeMoved() {
  session_.run(
      commandLine(base_ + QStringList{QStringLiteral("rm")},
                  ownerCommitOptions(summaryPrefix() + QStringLiteral(": remove moved ") + afterPath_), {afterPath_}),
      this, [this](const bridge::CommandOutcome& outcome) {
        if (outcome.succeeded) {
          finish({.committed = true, .error = std::nullopt});
          return;
        }
        // The file would now be there twice: say so instead of a success.
        finish({.committed = true,
                .error = QStringLiteral("Restored ") + beforePath_ + QStringLiteral(", but couldn’t remove ") +
                         afterPath_ + QStringLiteral(": ") + CommandSession::friendly(outcome.error)});
      });
}

// For failures before anything was committed, as it reports `committed` as false.
void SingleChangeRevert::fail(const QString& error) {
  finish({.committed = false, .error = CommandSession::friendly(error)});
}

// The temporary folder is gone before the callback runs. Deletion waits for the event loop, so the
// command callback that led here can still return through this object.
void SingleChangeRevert::finish(Outcome outcome) {
  work_.reset();
  if (done_) {
    done_(outcome);
  }
  deleteLater();
}

}  // namespace olto_app
