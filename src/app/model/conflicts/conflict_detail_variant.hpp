#pragma once

#include <QVariantMap>

#include "records/conflict_detail.hpp"
#include "records/overview.hpp"

namespace olto_app {

// The conflict a detail is about, as the overview would list it.
records::Conflict conflictOfDetail(const records::ConflictInspectDetail& detail);

// A conflict's detail as the review sheet reads it: the program's member
// names, "conflict" (the conflict as the overview lists it) and, for each
// operation, its display members ("kind", "badge", "displayPath",
// "effectivePath", "decodedUTF8", "isTextWrite", "content", "byteCount").
QVariantMap conflictDetailVariant(const records::ConflictInspectDetail& detail);

}  // namespace olto_app
