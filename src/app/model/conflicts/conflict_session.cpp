/*
 * Turns a conflict detail that arrives through the commands into the rows, decisions and texts the
 * sheet reads, and sends the decisions back in one resolve call. A detail first passes
 * detailChanged, which seeds the state only when its conflict id differs from the one seeded last.
 * Positions in ops_ are the shared key of the decisions, head texts, pending reads and external
 * marks, so seed resets them together. Head texts arrive later by signal and are matched by
 * request number. Most getters compute their value from this state on demand, so a change has to
 * end in the changed signal.
 */
#include "model/conflicts/conflict_session.hpp"

#include <array>

#include "model/conflicts/conflict_detail_variant.hpp"
#include "model/conflicts/conflict_variant.hpp"
#include "model/support/qt_text.hpp"
#include "text/conflict_reason.hpp"

namespace olto_app {

namespace {

using Kind = records::ConflictCandidateOp::Kind;

// Limits the row update after a decision to the roles that depend on it.
const QList<int> kDecisionRoles = {ConflictOperationList::Decision, ConflictOperationList::DecisionLabel};
const QList<int> kSelectionRoles = {ConflictOperationList::Selected};

}  // namespace

ConflictSession::ConflictSession(QObject* parent) : QObject(parent) {}

// Swaps the source of details and answers. The old connections go first, so a replaced object can
// no longer change this session, and its open requests are forgotten because their numbers mean
// nothing to the new one.
void ConflictSession::setCommands(ConflictCommands* commands) {
  if (commands == commands_) {
    return;
  }
  disconnect(detailConnection_);
  disconnect(readConnection_);
  pendingReads_.clear();
  commands_ = commands;
  if (commands_) {
    detailConnection_ = connect(commands_, &ConflictCommands::inspectedConflictDetailChanged, this,
                                &ConflictSession::detailChanged);
    readConnection_ =
        connect(commands_, &ConflictCommands::headFileContentRead, this, &ConflictSession::headTextRead);
  }
  emit commandsChanged();
  // The new commands may already hold a detail, so it is taken now instead of waiting for the next
  // signal.
  detailChanged();
}

void ConflictSession::setConflictId(const QString& conflictId) {
  if (conflictId == conflictId_) {
    return;
  }
  conflictId_ = conflictId;
  emit conflictIdChanged();
  // A detail turned away under the old id may fit the new one, so it is judged again.
  detailChanged();
}

void ConflictSession::setGuardrail(bool guardrail) {
  if (guardrail == guardrail_) {
    return;
  }
  guardrail_ = guardrail;
  emit guardrailChanged();
  emit changed();
}

void ConflictSession::detailChanged() {
  // Null without commands or without a detail; loaded_ then turns false while the seeded decisions
  // stay in place.
  const auto* detail = commands_ && commands_->detail() ? &*commands_->detail() : nullptr;
  // A detail of another conflict than the sheet's is not shown.
  loaded_ = detail && (conflictId_.isEmpty() || qText(detail->conflict_id) == conflictId_);
  // The same conflict coming back keeps every decision, the selection and the texts read.
  if (loaded_ && qText(detail->conflict_id) != seededConflictId_) {
    seed(*detail);
  }
  emit changed();
}

void ConflictSession::seed(const records::ConflictInspectDetail& detail) {
  // The state behind the rows is replaced inside the callback, so the list and its data change as
  // one step.
  list_.replaceRows([&] {
    seededConflictId_ = qText(detail.conflict_id);
    ops_ = detail.candidate && detail.candidate->operations ? *detail.candidate->operations
                                                            : std::vector<records::ConflictCandidateOp>{};
    selected_ = 0;
    localTexts_.clear();
    unreadable_.clear();
    external_.clear();
    // Answers for the conflict seeded before are dropped.
    pendingReads_.clear();
    loadingLocal_ = false;
    decisions_.clear();
    // Each position gets an explicit entry, since decisionAt reads a missing one as the agent's
    // side, which an upload or an unreadable write cannot take.
    setEveryDecision(true);
  });
  // Position 0 is selected by now; with no operations the range check there ends the call.
  loadLocalIfNeeded(0);
}

// Asks for a head text once per position: a text already held, even the empty one stored for an
// unreadable file, or a request still pending ends the call.
void ConflictSession::loadLocalIfNeeded(int position) {
  if (!commands_ || position < 0 || position >= count() || localTexts_.contains(position)) {
    return;
  }
  for (const auto& [request, pending] : pendingReads_) {
    if (pending == position) {
      return;
    }
  }
  const records::ConflictCandidateOp& op = ops_[static_cast<std::size_t>(position)];
  const auto path = op.effectivePath();
  // Only text writes and removals with a path are read; for other operations the local text stays
  // empty.
  if (!path || path->empty() || !(op.isTextWrite() || op.kind() == Kind::remove)) {
    return;
  }
  loadingLocal_ = true;
  const int request = commands_->readHeadFileContent(qText(*path));
  // The number is known only when the call returns, so the answer has to come after that to be
  // matched. If request 7 is for position 2, the answer to 7 fills localTexts_[2].
  pendingReads_[request] = position;
}

void ConflictSession::headTextRead(int request, const QVariant& content) {
  const auto found = pendingReads_.find(request);
  // A request forgotten by a new seed or new commands has no entry any more, so its late answer is
  // dropped.
  if (found == pendingReads_.end()) {
    return;
  }
  const int position = found->second;
  pendingReads_.erase(found);
  // One flag for every read: any answer ends the spinner.
  loadingLocal_ = false;
  const bool unreadable = content.isNull() || !content.isValid();
  // The entry is made for an unreadable file too, which stops a second request; unreadable_ tells
  // it from a file that is really empty.
  localTexts_[position] = unreadable ? QString() : content.toString();
  if (unreadable) {
    unreadable_.insert(position);
  } else {
    unreadable_.erase(position);
  }
  emit changed();
}

QString ConflictSession::reason() const {
  return loaded_ ? qText(text::conflictReasonText(commands_->detail()->reason)) : QString();
}

QVariantMap ConflictSession::detailConflict() const {
  return loaded_ ? conflictVariant(conflictOfDetail(*commands_->detail())) : QVariantMap();
}

QString ConflictSession::revisionLine() const {
  if (!loaded_) {
    return {};
  }
  const records::ConflictInspectDetail& detail = *commands_->detail();
  // With base "4" and no head this reads "Base rev 4 → Head rev ?".
  return QStringLiteral("Base rev ") + qText(detail.base_revision.value_or("?")) + QStringLiteral(" → Head rev ") +
         qText(detail.comparison_head.value_or("?"));
}

records::OpResolution ConflictSession::decisionOf(std::size_t position) const {
  return decisionAt(decisions_, position);
}

QString ConflictSession::decisionName(const records::OpResolution& decision) {
  // Indexed by the variant's alternative, so this order and that of decisionLabel must follow the
  // order of the types in OpResolution.
  static const std::array<QString, 3> kNames = {QStringLiteral("keepLocal"), QStringLiteral("keepAgent"),
                                                QStringLiteral("edited")};
  return kNames[decision.index()];
}

QString ConflictSession::decisionLabel(const records::OpResolution& decision) {
  static const std::array<QString, 3> kLabels = {QStringLiteral("Local"), QStringLiteral("Agent"),
                                                 QStringLiteral("Edited")};
  return kLabels[decision.index()];
}

QString ConflictSession::agentTitle() const {
  return guardrail_ ? QStringLiteral("Approve Agent") : QStringLiteral("Keep Agent");
}

QString ConflictSession::commitTitle() const {
  // Three operations give "Commit All 3 Decisions". With one, the title names its decision; with
  // none, decisionOf(0) falls back to the agent's side.
  if (count() >= 2) {
    return QStringLiteral("Commit All ") + QString::number(count()) + QStringLiteral(" Decisions");
  }
  const records::OpResolution decision = decisionOf(0);
  if (std::holds_alternative<records::KeepLocal>(decision)) {
    return QStringLiteral("Keep Local");
  }
  if (std::holds_alternative<records::Edited>(decision)) {
    return QStringLiteral("Commit Edited");
  }
  return agentTitle();
}

const records::ConflictCandidateOp* ConflictSession::selectedOp() const {
  // The pointer leads into ops_, so it must not be kept past the next seed.
  return hasSelection() ? &ops_[static_cast<std::size_t>(selected_)] : nullptr;
}

ConflictOperationPresentation ConflictSession::selectedOperation() const {
  const auto* op = selectedOp();
  return op ? conflictOperationPresentation(*op) : ConflictOperationPresentation();
}

QString ConflictSession::selectedDecision() const {
  return hasSelection() ? decisionName(decisionOf(static_cast<std::size_t>(selected_))) : QString();
}

bool ConflictSession::selectedIsTextWrite() const {
  const auto* op = selectedOp();
  return op && op->isTextWrite();
}

bool ConflictSession::selectedAgentKeepable() const {
  const auto* op = selectedOp();
  return op && agentKeepable(*op);
}

QString ConflictSession::localText() const {
  const auto found = localTexts_.find(selected_);
  return found == localTexts_.end() ? QString() : found->second;
}

bool ConflictSession::localUnreadable() const { return unreadable_.contains(selected_); }

QString ConflictSession::mergedText() const {
  const auto* op = selectedOp();
  if (!op) {
    return {};
  }
  const records::OpResolution decision = decisionOf(static_cast<std::size_t>(selected_));
  if (const auto* edited = std::get_if<records::Edited>(&decision)) {
    return qText(edited->text);
  }
  // Reached for keep local as well as keep agent, so an edit starts from the agent's text either
  // way; content that does not decode gives an empty string.
  return qText(op->decodedUTF8().value_or(""));
}

bool ConflictSession::externalOpened() const { return external_.contains(selected_); }

void ConflictSession::select(int position) {
  if (position < 0 || position >= count()) {
    return;
  }
  const int previous = selected_;
  selected_ = position;
  // One flag serves the whole sheet, so it is lowered to open the next operation on its diff.
  showMergedEditor_ = false;
  list_.rowsChanged(previous, previous, kSelectionRoles);
  list_.rowsChanged(position, position, kSelectionRoles);
  loadLocalIfNeeded(position);
  emit changed();
}

void ConflictSession::decide(int position, records::OpResolution decision) {
  // No range check here: callers pass a valid position, since another one would add a stray entry
  // that commit sends along.
  decisions_[static_cast<std::size_t>(position)] = std::move(decision);
  list_.rowsChanged(position, position, kDecisionRoles);
  emit changed();
}

void ConflictSession::keepLocal() {
  if (!hasSelection()) {
    return;
  }
  showMergedEditor_ = false;
  decide(selected_, records::KeepLocal{});
}

void ConflictSession::keepAgent() {
  // Turns away the operations for which resolutionRefusal would reject this decision.
  if (!selectedAgentKeepable()) {
    return;
  }
  showMergedEditor_ = false;
  decide(selected_, records::KeepAgent{});
}

void ConflictSession::editMerged() {
  if (!selectedIsTextWrite()) {
    return;
  }
  showMergedEditor_ = true;
  // An operation already edited keeps its text, so only the flag is announced.
  if (selectedDecision() != QStringLiteral("edited")) {
    decide(selected_, records::Edited{mergedText().toStdString()});
    return;
  }
  emit changed();
}

void ConflictSession::setMergedText(const QString& text) {
  // The editor showing the text it was given is no edit.
  if (!selectedIsTextWrite() || text == mergedText()) {
    return;
  }
  decide(selected_, records::Edited{text.toStdString()});
}

// Overwrites all decisions, edits included, and sends no signal: the callers announce the change.
void ConflictSession::setEveryDecision(bool agentWherePossible) {
  for (std::size_t position = 0; position < ops_.size(); ++position) {
    if (agentWherePossible && agentKeepable(ops_[position])) {
      decisions_[position] = records::KeepAgent{};
    } else {
      decisions_[position] = records::KeepLocal{};
    }
  }
}

void ConflictSession::allLocal() {
  setEveryDecision(false);
  list_.rowsChanged(0, count() - 1, kDecisionRoles);
  emit changed();
}

void ConflictSession::allAgent() {
  setEveryDecision(true);
  list_.rowsChanged(0, count() - 1, kDecisionRoles);
  emit changed();
}

void ConflictSession::openMergedInEditor() {
  const auto* op = selectedOp();
  if (!commands_ || !op || !op->isTextWrite()) {
    return;
  }
  const QString path =
      commands_->openConflictMergedInEditor(selected_, mergedText(), qText(op->effectivePath().value_or("merged.txt")));
  // The mark follows the latest attempt, so a failed opening blocks reloadExternal until another
  // one succeeds.
  if (path.isEmpty()) {
    external_.erase(selected_);
  } else {
    external_.insert(selected_);
  }
  showMergedEditor_ = true;
  emit changed();
}

void ConflictSession::reloadExternal() {
  if (!commands_ || !externalOpened()) {
    return;
  }
  if (const auto text = commands_->readMergedFile(selected_)) {
    decide(selected_, records::Edited{text->toStdString()});
  }
}

void ConflictSession::commit(bool allowInstruct) {
  if (commands_ && loaded_) {
    // The seeded id is sent because the decisions were made for that conflict, while conflictId_
    // may be empty and accept any detail.
    commands_->resolve(seededConflictId_, decisions_, allowInstruct);
  }
}

}  // namespace olto_app
