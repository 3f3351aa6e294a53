#pragma once

#include <QVariantMap>

#include "records/revision_history.hpp"
#include "text/relative_time.hpp"

namespace olto_app {

// A revision as the activity screens read it: the log's members, the display
// texts ("when" relative to `now`, "actorName", "actorBadge", "summary"),
// "ownerActor" for the owner's exact names, "undoable" and "revertible", and
// each change with "index", "displayPath", "fileName", "operationBadge" and
// "hasBefore".
QVariantMap revisionVariant(const records::Revision& revision, text::TimePoint now);

// The last component of a change's path, "file" when it has none.
QString fileNameOf(const std::optional<std::string>& path);

// The change of a change map: what a revert needs of it (the operation, the
// paths and kinds of its entries, its own path).
records::ChangeRecord changeFromVariant(const QVariantMap& change);

}  // namespace olto_app
