/*
 * Flattens a conflict record into a map that screens can read by key, adding texts derived from
 * the record to its plain fields.
 */
#include "model/conflicts/conflict_variant.hpp"

#include "model/support/variant_fields.hpp"
#include "text/conflict_reason.hpp"

namespace olto_app {

QVariantMap conflictVariant(const records::Conflict& conflict) {
  QVariantMap map;
  map.insert(QStringLiteral("conflict_id"), qText(conflict.conflict_id));
  // The key is left out when there is no actor, so readers must allow for its absence.
  if (conflict.actor) {
    QVariantMap actor;
    putText(actor, "actor", conflict.actor->actor);
    map.insert(QStringLiteral("actor"), actor);
  }
  map.insert(QStringLiteral("reason"), qText(conflict.reason));
  // The raw reason stays beside its wording for readers that compare it.
  map.insert(QStringLiteral("reasonText"), qText(text::conflictReasonText(conflict.reason)));
  map.insert(QStringLiteral("created_at"), qText(conflict.created_at));
  map.insert(QStringLiteral("actorDisplayName"), qText(conflict.actorDisplayName()));
  map.insert(QStringLiteral("isInstructionGuardrail"), conflict.isInstructionGuardrail());
  return map;
}

}  // namespace olto_app
