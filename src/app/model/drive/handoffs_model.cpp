#include "model/drive/handoffs_model.hpp"

#include <QVariantMap>

#include "model/drive/drive_model.hpp"
#include "model/session/command_session.hpp"
#include "model/support/qt_text.hpp"

namespace olto_app {

namespace {

QVariantMap handoffVariant(const records::HandoffRecord& handoff) {
  QVariantMap map;
  map.insert(QStringLiteral("handoff_id"), qText(handoff.handoff_id));
  map.insert(QStringLiteral("objective"), qText(handoff.objective));
  map.insert(QStringLiteral("base_revision"), qText(handoff.base_revision));
  if (handoff.result_revision) {
    map.insert(QStringLiteral("result_revision"), qText(*handoff.result_revision));
  }
  map.insert(QStringLiteral("validation"), qText(handoff.validation));
  map.insert(QStringLiteral("next_action"), qText(handoff.next_action));
  map.insert(QStringLiteral("created_at"), qText(handoff.created_at));
  return map;
}

}  // namespace

HandoffsModel::HandoffsModel(CommandSession& session, const DriveModel& drive, QObject* parent)
    : QObject(parent), session_(session), drive_(drive) {
  connect(&drive_, &DriveModel::workspaceRefreshed, this, &HandoffsModel::loadHandoffs);
  // What was shown belongs to the old workspace.
  connect(&drive_, &DriveModel::workspacePathChanged, this, [this] {
    if (!handoffs_.empty()) {
      setHandoffs({});
    }
  });
}

QVariantList HandoffsModel::handoffsVariant() const {
  QVariantList list;
  for (const records::HandoffRecord& handoff : handoffs_) {
    list.append(handoffVariant(handoff));
  }
  return list;
}

void HandoffsModel::loadHandoffs() {
  const QString workspace = drive_.workspacePath();
  session_.run(drive_.base() + QStringList{QStringLiteral("handoffs"), QStringLiteral("--limit"), QStringLiteral("1")},
               this, [this, workspace](const bridge::CommandOutcome& outcome) {
                 // An answer for a workspace left behind, or a failed load, changes nothing.
                 if (workspace != drive_.workspacePath() || !outcome.succeeded) {
                   return;
                 }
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

void HandoffsModel::setHandoffs(std::vector<records::HandoffRecord> handoffs) {
  handoffs_ = std::move(handoffs);
  emit handoffsChanged();
}

}  // namespace olto_app
