/*
 * Turns revision records into the variant maps the screens read, and a change map back into a
 * record for a revert. Going out, a listed revision is flattened together with its kept changes
 * and their entries, and display texts are added. Coming back, only the operation, the paths and
 * the kinds are read. The key strings tie the two directions together, so a key renamed on one
 * side only would silently read back as absent.
 */
#include "model/history/history_variant.hpp"

#include <QVariantList>

#include "model/support/variant_fields.hpp"

namespace olto_app {

namespace {

// A missing or null member gives nullopt rather than empty text, so revertPlan can tell an entry
// without a path from one that has it.
std::optional<std::string> textOf(const QVariantMap& map, const char* key) {
  const QVariant value = map.value(QLatin1String(key));
  if (!value.isValid() || value.isNull()) {
    return std::nullopt;
  }
  return value.toString().toStdString();
}

QVariantMap entryVariant(const records::EntryRef& entry) {
  QVariantMap map;
  putText(map, "path", entry.path);
  putText(map, "node_id", entry.node_id);
  putText(map, "version", entry.version);
  putText(map, "kind", entry.kind);
  if (entry.mode) {
    map.insert(QStringLiteral("mode"), *entry.mode);
  }
  putText(map, "length", entry.length);
  putText(map, "content_id", entry.content_id);
  putText(map, "file_version", entry.file_version);
  putText(map, "symlink", entry.symlink);
  return map;
}

// Nullopt for a missing entry matters: revertPlan reads a change without `before` as a creation.
// The fields not copied here stay unset in the record.
std::optional<records::EntryRef> entryFromVariant(const QVariant& value) {
  if (!value.isValid() || value.isNull()) {
    return std::nullopt;
  }
  const QVariantMap map = value.toMap();
  records::EntryRef entry;
  entry.path = textOf(map, "path");
  entry.kind = textOf(map, "kind");
  return entry;
}

QVariantMap changeVariant(const records::ChangeRecord& change, qsizetype index) {
  QVariantMap map;
  map.insert(QStringLiteral("index"), index);
  putText(map, "operation", change.operation);
  if (change.before) {
    map.insert(QStringLiteral("before"), entryVariant(*change.before));
  }
  if (change.after) {
    map.insert(QStringLiteral("after"), entryVariant(*change.after));
  }
  putText(map, "path", change.path);
  putText(map, "displayPath", change.displayPath());
  map.insert(QStringLiteral("fileName"), fileNameOf(change.displayPath()));
  map.insert(QStringLiteral("operationBadge"), qText(change.operationBadge()));
  map.insert(QStringLiteral("hasBefore"), change.before.has_value());
  return map;
}

}  // namespace

QString fileNameOf(const std::optional<std::string>& path) {
  if (!path) {
    return QStringLiteral("file");
  }
  // Trailing slashes go first, as the section after the last one would be empty: "docs/old/" gives
  // "old".
  QString text = qText(*path);
  while (text.size() > 1 && text.endsWith(u'/')) {
    text.chop(1);
  }
  return text.section(u'/', -1);
}

QVariantMap revisionVariant(const records::ListedRevision& listed, text::TimePoint now) {
  const records::Revision& revision = listed.revision;
  QVariantMap map;
  map.insert(QStringLiteral("sequence"), qText(revision.sequence));
  map.insert(QStringLiteral("id"), qText(revision.id()));
  map.insert(QStringLiteral("timestamp"), qText(revision.timestamp));
  // The clock is pinned to `now`, so rows built with the same `now` measure their age from one
  // moment.
  map.insert(QStringLiteral("when"), qText(text::relativeISO8601(revision.timestamp, [now] { return now; })));
  if (revision.actor) {
    QVariantMap actor;
    actor.insert(QStringLiteral("actor"), qText(revision.actor->actor));
    putText(actor, "session", revision.actor->session);
    putText(actor, "task", revision.actor->task);
    putText(actor, "summary", revision.actor->summary);
    map.insert(QStringLiteral("actor"), actor);
  }
  const std::string actorName = revision.actorName();
  map.insert(QStringLiteral("actorName"), qText(actorName));
  map.insert(QStringLiteral("actorBadge"), qText(revision.actorBadge()));
  map.insert(QStringLiteral("ownerActor"), records::isOwnerActor(actorName));
  map.insert(QStringLiteral("summary"), qText(listed.summary));
  // The count comes from the listing, as `revision.changes` may hold only the first few: twelve
  // changes give a count of 12 beside three "firstChanges".
  const auto count = qsizetype(listed.changeCount);
  map.insert(QStringLiteral("changeCount"), count);
  map.insert(QStringLiteral("firstChanges"), changeVariants(revision));
  // A revision without a number counts as 0 and is not revertible. Revision 5 with no changes is
  // revertible but not undoable.
  const bool revertible = revision.number().value_or(0) > 0;
  map.insert(QStringLiteral("revertible"), revertible);
  map.insert(QStringLiteral("undoable"), revertible && count > 0);
  return map;
}

QVariantList changeVariants(const records::Revision& revision) {
  QVariantList changes;
  if (revision.changes) {
    changes.reserve(qsizetype(revision.changes->size()));
    for (const records::ChangeRecord& change : *revision.changes) {
      // The size is read before the append, so it is the change's zero-based position.
      changes.append(changeVariant(change, changes.size()));
    }
  }
  return changes;
}

records::ChangeRecord changeFromVariant(const QVariantMap& change) {
  records::ChangeRecord record;
  record.operation = textOf(change, "operation");
  record.before = entryFromVariant(change.value(QStringLiteral("before")));
  record.after = entryFromVariant(change.value(QStringLiteral("after")));
  record.path = textOf(change, "path");
  return record;
}

}  // namespace olto_app
