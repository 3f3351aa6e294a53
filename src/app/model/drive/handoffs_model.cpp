/*
 * Keeps the open workspace's handoffs in step with the drive model. A refresh of the workspace
 * starts a background command, its decoded answer goes through setHandoffs, and a change of
 * workspace path empties the records by the same way. The records and the row list are two copies
 * of one state, so setHandoffs is the one place that changes them.
 */
#include "model/drive/handoffs_model.hpp"

#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"

namespace olto_app {

HandoffsModel::HandoffsModel(CommandSession& session, const DriveModel& drive, QObject* parent)
    : QObject(parent), session_(session), drive_(drive) {
  connect(&drive_, &DriveModel::workspaceRefreshed, this, &HandoffsModel::loadHandoffs);
  // What was shown belongs to the old workspace.
  connect(&drive_, &DriveModel::workspacePathChanged, this, [this] {
    // With nothing held there is nothing to clear, and handoffsChanged stays quiet.
    if (!handoffs_.empty()) {
      setHandoffs({});
    }
  });
}

void HandoffsModel::loadHandoffs() {
  // Taken by value before the command starts, so that the answer can be compared with the
  // workspace open when it arrives.
  const QString workspace = drive_.workspacePath();
  session_.run(drive_.base() + QStringList{QStringLiteral("handoffs"), QStringLiteral("--limit"), QStringLiteral("1")},
               this, [this, workspace](const bridge::CommandOutcome& outcome) {
                 // An answer for a workspace left behind, or a failed load, changes nothing.
                 if (workspace != drive_.workspacePath() || !outcome.succeeded) {
                   return;
                 }
                 // Output that does not decode leaves the earlier handoffs in place.
                 if (auto decoded = records::decodeHandoffsEnvelope(outcome.output.toStdString())) {
                   setHandoffs(std::move(decoded->data));
                 }
               });
}

void HandoffsModel::copyHandoffPrompt() {
  if (handoffs_.empty()) {
    return;
  }
  session_.copyString(QString::fromStdString(records::handoffPrompt(handoffs_.front())),
                      QStringLiteral("Handoff prompt copied to clipboard"));
}

// The records are moved in first, the list is filled from them, and the signal comes last, so a
// listener finds both already updated.
void HandoffsModel::setHandoffs(std::vector<records::HandoffRecord> handoffs) {
  handoffs_ = std::move(handoffs);
  handoffList_.setHandoffs(handoffs_);
  emit handoffsChanged();
}

}  // namespace olto_app
