#pragma once

#include <QVariantMap>

#include "records/revision_history.hpp"
#include "text/relative_time.hpp"

namespace olto_app {

// A revision as the activity screens read it: the log's members but its
// changes, the display texts ("when" relative to `now`, "actorName",
// "actorBadge", "summary"), "ownerActor" for the owner's exact names,
// "undoable", "revertible", "changeCount" and the changes kept in the
// listing (its first three) as "firstChanges"; a card lists all of them
// only when expanded.
QVariantMap revisionVariant(const records::ListedRevision& listed, text::TimePoint now);

// The changes of a revision, each with "index", "displayPath", "fileName",
// "operationBadge" and "hasBefore" beside the log's members.
QVariantList changeVariants(const records::Revision& revision);

// The last component of a change's path, "file" when it has none.
QString fileNameOf(const std::optional<std::string>& path);

// The change of a change map: what a revert needs of it (the operation, the
// paths and kinds of its entries, its own path).
records::ChangeRecord changeFromVariant(const QVariantMap& change);

}  // namespace olto_app
