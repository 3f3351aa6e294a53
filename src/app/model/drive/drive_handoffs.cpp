/*
 * Loads the workspace's handoffs through the command runner, keeps them in handoffs_ and gives
 * them out as variant maps. A map handed back for copying becomes a record again, so the prompt is
 * built from what the caller passes and not from handoffs_. The two converters must therefore
 * agree on every key name.
 */
#include <QVariantMap>

#include "model/drive/drive_model.hpp"
#include "model/support/qt_text.hpp"

namespace olto_app {

namespace {

QVariantMap handoffVariant(const records::HandoffRecord& handoff) {
  QVariantMap map;
  map.insert(QStringLiteral("handoff_id"), qText(handoff.handoff_id));
  map.insert(QStringLiteral("objective"), qText(handoff.objective));
  map.insert(QStringLiteral("base_revision"), qText(handoff.base_revision));
  // An absent result revision gets no key at all, so that the way back can tell it from an empty
  // one.
  if (handoff.result_revision) {
    map.insert(QStringLiteral("result_revision"), qText(*handoff.result_revision));
  }
  map.insert(QStringLiteral("validation"), qText(handoff.validation));
  map.insert(QStringLiteral("next_action"), qText(handoff.next_action));
  map.insert(QStringLiteral("created_at"), qText(handoff.created_at));
  return map;
}

// A missing key gives an empty string, so a partial map still makes a record.
std::string mapText(const QVariantMap& map, const char* key) { return map.value(QLatin1String(key)).toString().toStdString(); }

records::HandoffRecord handoffFromVariant(const QVariantMap& map) {
  records::HandoffRecord handoff;
  handoff.handoff_id = mapText(map, "handoff_id");
  handoff.objective = mapText(map, "objective");
  handoff.base_revision = mapText(map, "base_revision");
  if (map.contains(QStringLiteral("result_revision"))) {
    handoff.result_revision = mapText(map, "result_revision");
  }
  handoff.validation = mapText(map, "validation");
  handoff.next_action = mapText(map, "next_action");
  handoff.created_at = mapText(map, "created_at");
  return handoff;
}

}  // namespace

QVariantList DriveModel::handoffsVariant() const {
  QVariantList list;
  for (const records::HandoffRecord& handoff : handoffs_) {
    list.append(handoffVariant(handoff));
  }
  return list;
}

void DriveModel::loadHandoffs() {
  // Captured by value: workspacePath_ may have changed by the time the answer arrives, and the
  // callback compares it with the one that was asked about.
  const QString workspace = workspacePath_;
  runner_->run(base() + QStringList{QStringLiteral("handoffs"), QStringLiteral("--limit"), QStringLiteral("1")},
               std::nullopt, this, [this, workspace](const bridge::CommandOutcome& outcome) {
                 // An answer for a workspace left behind, or a failed load, changes nothing.
                 if (workspace != workspacePath_ || !outcome.succeeded) {
                   return;
                 }
                 // Output that does not decode leaves the earlier handoffs in place, like a failed
                 // load.
                 if (auto decoded = records::decodeHandoffsEnvelope(outcome.output.toStdString())) {
                   setHandoffs(std::move(decoded->data));
                 }
               });
}

void DriveModel::copyHandoffPrompt(const QVariantMap& handoff) {
  copyString(QString::fromStdString(records::handoffPrompt(handoffFromVariant(handoff))),
             QStringLiteral("Handoff prompt copied to clipboard"));
}

void DriveModel::setHandoffs(std::vector<records::HandoffRecord> handoffs) {
  handoffs_ = std::move(handoffs);
  emit handoffsChanged();
}

}  // namespace olto_app
