/*
 * Runs the commands of a conflict review through the command session and publishes what they
 * answer. inspectConflict opens the sheet and loads the detail; resolve then applies the user's
 * decisions to a temporary checkout and commits it, or discards the conflict when everything stays
 * local. The detail, the merged texts and the approval question belong to the open sheet, and
 * sheetChanged drops them together once another sheet or none is active. Answers arrive later
 * through callbacks, so a generation number tells whether an inspection is still wanted.
 */
#include "model/conflicts/conflict_review_model.hpp"

#include <memory>

#include <QTemporaryDir>

#include "model/conflicts/conflict_detail_variant.hpp"
#include "model/conflicts/conflict_sheet.hpp"
#include "model/session/folder_handoff.hpp"
#include "model/support/command_line.hpp"
#include "model/support/variant_fields.hpp"
#include "records/overview.hpp"

namespace olto_app {

namespace {

const QString kResolveFolderPrefix = QStringLiteral("olto-drive-resolve-");
const QString kOwner = QStringLiteral("local-owner");

// A value that is no map or has no id gives an empty string, on which the callers return without
// doing anything.
QString conflictIdOf(const QVariant& conflict) {
  return conflict.toMap().value(QStringLiteral("conflict_id")).toString();
}

// The program's refusal names the planner's reason last, after the error's kinds.
bool refusedForInstructionFiles(const QString& error) {
  // Takes what follows the last ": ", so "a: b: c" is judged by "c"; an error without that
  // separator is judged whole.
  return records::isInstructionRefusal(error.trimmed().section(QStringLiteral(": "), -1).toStdString());
}

QString resolvedNotice(std::size_t count) {
  // A count of 1 reads "(1 op)", a count of 3 "(3 ops)".
  return QStringLiteral("Resolved conflict (") + QString::number(count) + QStringLiteral(" op") +
         (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(") cleanly");
}

}  // namespace

// merged_ reads the root from options_, not from the moved-from parameter, so options_ must stay
// declared before merged_ in the class.
ConflictReviewModel::ConflictReviewModel(CommandSession& session, SheetRouter& sheets, DriveModel& drive,
                                         ConflictReviewOptions options, QObject* parent)
    : ConflictCommands(parent),
      session_(session),
      sheets_(sheets),
      drive_(drive),
      options_(std::move(options)),
      merged_(options_.temporaryRoot) {
  connect(&sheets_, &SheetRouter::activeSheetChanged, this, &ConflictReviewModel::sheetChanged);
}

QVariant ConflictReviewModel::inspectedConflictDetail() const {
  return detail_ ? QVariant(conflictDetailVariant(*detail_)) : QVariant();
}

void ConflictReviewModel::setInspectedConflictDetail(const QVariant& detail) {
  // Screens only forget the detail; it is filled by the inspection alone.
  if (detail.isNull() || !detail.isValid()) {
    setDetail(std::nullopt);
  }
}

void ConflictReviewModel::setDetail(std::optional<records::ConflictInspectDetail> detail) {
  // Clearing an already empty detail is no change; a new detail is announced without comparing it
  // with the old one.
  if (!detail && !detail_) {
    return;
  }
  detail_ = std::move(detail);
  emit inspectedConflictDetailChanged();
}

void ConflictReviewModel::setDiscarding(const QVariant& conflict) {
  // Every null value is stored as an invalid QVariant, so different kinds of null compare equal
  // and clearing twice emits one signal.
  const QVariant value = conflict.isNull() ? QVariant() : conflict;
  if (value == discarding_) {
    return;
  }
  discarding_ = value;
  emit discardingChanged();
}

void ConflictReviewModel::setInstructionApprovalNeeded(bool needed) {
  if (instructionApprovalNeeded_ == needed) {
    return;
  }
  instructionApprovalNeeded_ = needed;
  emit instructionApprovalNeededChanged();
}

void ConflictReviewModel::sheetChanged() {
  // An empty sheet_ means that no conflict sheet is being followed, so changes among other sheets
  // are ignored.
  if (sheet_.isEmpty() || sheets_.activeSheet() == sheet_) {
    return;
  }
  // The sheet is gone: its detail, its merged texts and any late answer too.
  sheet_.clear();
  // An inspection still running holds the old number, so its answer fails the check in
  // inspectConflict.
  ++inspectGeneration_;
  setDetail(std::nullopt);
  setInstructionApprovalNeeded(false);
  merged_.clear();
}

void ConflictReviewModel::inspectConflict(const QVariant& conflict) {
  const QString id = conflictIdOf(conflict);
  if (id.isEmpty()) {
    return;
  }
  // Cleared first, so that the new sheet does not show the previous conflict's detail while its
  // own loads.
  setDetail(std::nullopt);
  // The router goes first, while sheet_ still names the previous sheet: sheetChanged then sees a
  // difference and drops that sheet's merged texts and approval question. With sheet_ set first
  // the two would match and the old state would stay.
  sheets_.setActiveSheet(conflictSheetId(id));
  sheet_ = conflictSheetId(id);
  // Taken after the switch, which may raise the number itself. Example: the first inspection holds
  // 1, switching sheets makes it 2 and the second inspection holds 3, so an answer for 1 is
  // dropped.
  const quint64 generation = ++inspectGeneration_;
  session_.run(drive_.base() + QStringList{QStringLiteral("conflicts"), QStringLiteral("--inspect"), id}, this,
               [this, id, generation](const bridge::CommandOutcome& outcome) {
                 // An answer for a sheet that is no longer shown is dropped.
                 if (generation != inspectGeneration_) {
                   return;
                 }
                 if (!outcome.succeeded) {
                   session_.show(CommandSession::friendly(outcome.error), true);
                   return;
                 }
                 auto detail = records::decodeInspectedConflict(outcome.output.toStdString());
                 // The detail is kept only when the output decodes and names the conflict that was
                 // asked for.
                 if (detail && qText(detail->conflict_id) == id) {
                   setDetail(std::move(*detail));
                 }
               });
}

int ConflictReviewModel::readHeadFileContent(const QString& path) {
  // Each read has its own number, so a caller can match answers to requests and ignore those it no
  // longer needs.
  const int request = ++headReads_;
  // No fallback to the drive folder: its copy may hold edits not yet
  // committed, and the agent's path would be followed there unchecked.
  session_.run(drive_.base() + commandLine({QStringLiteral("cat")}, {}, {path}), this,
               [this, request](const bridge::CommandOutcome& outcome) {
                 const auto cat = outcome.succeeded ? records::decodeCat(outcome.output.toStdString())
                                                    : records::Read<records::CatEnvelope>();
                 // A failed command and output that does not decode both answer with null, so each
                 // finished read gets a signal.
                 emit headFileContentRead(request,
                                          outcome.succeeded && cat ? QVariant(qText(cat->content)) : QVariant());
               });
  return request;
}

// Works in steps, each started only when the one before succeeded: check out the head into a
// temporary folder, apply the decisions there, then let the program commit that folder as the
// resolution. The drive folder itself is not written to here.
void ConflictReviewModel::resolve(const QString& conflictId, const OpDecisions& decisions, bool allowInstruct) {
  // Only the conflict whose detail the sheet shows, so that its operations
  // are the ones the decisions were made on.
  if (!session_.idle() || !detail_ || qText(detail_->conflict_id) != conflictId) {
    return;
  }
  // Withdraws the question of an earlier attempt; a new refusal raises it again.
  setInstructionApprovalNeeded(false);
  std::vector<records::ConflictCandidateOp> ops;
  if (detail_->candidate && detail_->candidate->operations) {
    // A copy, because the callbacks below still need the operations after the sheet is closed and
    // detail_ is cleared.
    ops = *detail_->candidate->operations;
  }
  // With every operation kept local there is nothing to commit, so the conflict is discarded
  // instead.
  if (keepsEverythingLocal(ops, decisions)) {
    sheets_.setActiveSheet({});
    discard(QVariantMap{{QStringLiteral("conflict_id"), conflictId}});
    return;
  }
  // Checked before the busy text is set, so this return has nothing to undo.
  if (const auto refusal = resolutionRefusal(ops, decisions)) {
    session_.show(qText(*refusal), true);
    return;
  }
  // From here on every end goes through finishResolution, which clears the busy text again.
  session_.setBusy(QStringLiteral("Committing resolution…"));
  // Removed with the last step that holds it, at every end.
  auto folder = std::make_shared<QTemporaryDir>(options_.temporaryRoot + u'/' + kResolveFolderPrefix +
                                                QStringLiteral("XXXXXX"));
  if (!folder->isValid()) {
    finishResolution(folder->errorString(), false);
    return;
  }
  const QString path = folder->path();
  const QStringList checkout = commandLine({QStringLiteral("checkout")}, {QStringLiteral("--actor"), kOwner}, {path});
  // The callback outlives this call, so it captures copies of the operations and decisions, and
  // the folder pointer that keeps the checkout on disk.
  session_.run(
      drive_.base() + checkout, this,
      [this, folder, path, ops, decisions, conflictId, allowInstruct](const bridge::CommandOutcome& checkedOut) {
        if (!checkedOut.succeeded) {
          finishResolution(checkedOut.error, false);
          return;
        }
        // An error stops here, so a folder with only some of the decisions applied is not
        // committed.
        if (const auto error = applyDecisions(path.toStdString(), ops, decisions)) {
          finishResolution(qText(*error), false);
          return;
        }
        QStringList options{QStringLiteral("--checkout"),
                            path,
                            QStringLiteral("--actor"),
                            kOwner,
                            QStringLiteral("--summary"),
                            QStringLiteral("Resolved conflict ") + conflictId + QStringLiteral(" in Olto Drive")};
        if (allowInstruct) {
          options.append(QStringLiteral("--instruct"));
        }
        // The inner callback holds the folder too: the outer one ends before the command does, and
        // releasing the last pointer would delete the checkout while the program reads it.
        session_.run(drive_.base() + commandLine({QStringLiteral("resolve")}, options, {conflictId}), this,
                     [this, folder, count = ops.size(), allowInstruct](const bridge::CommandOutcome& resolved) {
                       if (!resolved.succeeded) {
                         // Only an attempt without approval turns into the question. With
                         // allowInstruct set the same refusal is shown as an error, so the user is
                         // not asked again for what was already approved.
                         finishResolution(resolved.error, !allowInstruct && refusedForInstructionFiles(resolved.error));
                         return;
                       }
                       sheets_.setActiveSheet({});
                       session_.show(resolvedNotice(count), false);
                       // The empty error leaves the notice just shown in place and only ends the
                       // busy state.
                       finishResolution({}, false);
                     });
      });
}

// The common end of a resolution: a refusal over instruction files raises the question instead of
// a message, any other error is shown, and an empty error means success. The drive is refreshed
// after failures as well.
void ConflictReviewModel::finishResolution(const QString& error, bool instructionRefused) {
  if (instructionRefused) {
    setInstructionApprovalNeeded(true);
  } else if (!error.isEmpty()) {
    session_.show(CommandSession::friendly(error), true);
  }
  session_.setBusy({});
  drive_.refresh();
}

QString ConflictReviewModel::openConflictMergedInEditor(int position, const QString& merged, const QString& filename) {
  const MergedTexts::Written written = merged_.write(position, merged, filename);
  // An empty path tells the caller that nothing was saved.
  if (!written.error.isEmpty()) {
    session_.show(CommandSession::friendly(written.error), true);
    return {};
  }
  const QString name = written.path.section(u'/', -1);
  // Opened as the plain text it is, by the desktop's text editor.
  if (!openFileOrOfferPath(drive_.services(), session_, written.path, name)) {
    session_.show(QStringLiteral("Couldn’t open ") + name + QStringLiteral(" in a text editor"), true);
    // The text is on disk even though no editor opened it, so its path is still returned.
    return written.path;
  }
  session_.show(QStringLiteral("Opened ") + name + QStringLiteral(" in your default editor"), false);
  return written.path;
}

std::optional<QString> ConflictReviewModel::readMergedFile(int position) const { return merged_.read(position); }

void ConflictReviewModel::discard(const QVariant& conflict) {
  const QString id = conflictIdOf(conflict);
  if (id.isEmpty()) {
    return;
  }
  // The sheet closes only when perform returns true; otherwise it stays open with its decisions.
  if (!session_.perform(QStringLiteral("Discarding…"),
                        drive_.base() + QStringList{QStringLiteral("conflicts"), QStringLiteral("--discard"), id},
                        QStringLiteral("Conflict discarded"))) {
    return;
  }
  sheets_.closeSheet(conflictSheetId(id));
}

// Finds the folders by the prefixes they were created with, so resolve must keep building its
// folder name from the same constant.
void ConflictReviewModel::sweepLeftovers() const {
  removeLeftoverFolders(options_.temporaryRoot, MergedTexts::folderPrefix());
  removeLeftoverFolders(options_.temporaryRoot, kResolveFolderPrefix);
}

}  // namespace olto_app
