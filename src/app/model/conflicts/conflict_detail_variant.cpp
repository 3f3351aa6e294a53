/*
 * Turns a decoded conflict detail into nested QVariantMaps that screens read by key.
 * conflictDetailVariant fills the top level, embeds the short conflict that conflictOfDetail
 * builds from the same detail and, when there is a candidate, adds one operationVariant map per
 * operation in the record's order. The functions keep no state and only read the record.
 */
#include "model/conflicts/conflict_detail_variant.hpp"

#include <array>

#include <QVariantList>

#include "model/conflicts/conflict_operation_presentation.hpp"
#include "model/conflicts/conflict_variant.hpp"
#include "model/support/variant_fields.hpp"

namespace olto_app {

namespace {

// Puts the members the program sent next to the ones the record works out from them, such as the
// kind and the badge, so that a screen need not derive them again.
QVariantMap operationVariant(const records::ConflictCandidateOp& op) {
  QVariantMap map;
  putText(map, "op", op.op);
  putText(map, "path", op.path);
  putText(map, "from", op.from);
  putText(map, "to", op.to);
  putText(map, "target", op.target);
  putText(map, "upload_id", op.upload_id);
  // The key exists only when a mode was given, so a missing mode stays distinct from mode 0.
  if (op.mode) {
    map.insert(QStringLiteral("mode"), static_cast<qlonglong>(*op.mode));
  }
  putFlag(map, "recursive", op.recursive);
  map.insert(QStringLiteral("kind"), operationKindName(op.kind()));
  map.insert(QStringLiteral("badge"), qText(op.badge()));
  map.insert(QStringLiteral("displayPath"), qText(op.displayPath()));
  putText(map, "effectivePath", op.effectivePath());
  putText(map, "decodedUTF8", op.decodedUTF8());
  map.insert(QStringLiteral("isTextWrite"), op.isTextWrite());
  // "absent", "invalid" or "present": only present content can be kept.
  static const std::array<QString, 3> kContents = {QStringLiteral("absent"), QStringLiteral("invalid"),
                                                   QStringLiteral("present")};
  // The enumerator's value is the index, so the names above must keep the enum's order, and a new
  // enumerator needs a name here or the read runs past the array.
  map.insert(QStringLiteral("content"), kContents[static_cast<std::size_t>(op.content())]);
  const auto raw = op.rawData();
  // 0 stands for a missing payload as well as an empty one.
  map.insert(QStringLiteral("byteCount"), static_cast<qlonglong>(raw ? raw->size() : 0));
  return map;
}

}  // namespace

// Copies only the members the two records share; without an actor in the detail, the conflict's
// actor stays unset.
records::Conflict conflictOfDetail(const records::ConflictInspectDetail& detail) {
  records::Conflict conflict;
  conflict.conflict_id = detail.conflict_id;
  if (detail.actor) {
    conflict.actor = records::ConflictActor{detail.actor->actor};
  }
  conflict.reason = detail.reason;
  conflict.created_at = detail.created_at;
  return conflict;
}

QVariantMap conflictDetailVariant(const records::ConflictInspectDetail& detail) {
  QVariantMap map;
  map.insert(QStringLiteral("conflict_id"), qText(detail.conflict_id));
  putText(map, "operation_id", detail.operation_id);
  putText(map, "base_revision", detail.base_revision);
  putText(map, "comparison_head", detail.comparison_head);
  map.insert(QStringLiteral("reason"), qText(detail.reason));
  map.insert(QStringLiteral("created_at"), qText(detail.created_at));
  map.insert(QStringLiteral("conflict"), conflictVariant(conflictOfDetail(detail)));
  if (detail.candidate) {
    QVariantMap candidate;
    putText(candidate, "base_revision", detail.candidate->base_revision);
    putText(candidate, "operation_id", detail.candidate->operation_id);
    // Without an operation list the key is left out, while an empty list gives an empty
    // "operations".
    if (detail.candidate->operations) {
      QVariantList operations;
      for (const records::ConflictCandidateOp& op : *detail.candidate->operations) {
        operations.append(operationVariant(op));
      }
      candidate.insert(QStringLiteral("operations"), operations);
    }
    map.insert(QStringLiteral("candidate"), candidate);
  }
  return map;
}

}  // namespace olto_app
