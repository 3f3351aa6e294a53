#pragma once

#include <QVariantMap>

#include "records/overview.hpp"

namespace olto_app {

// The overview as the screens read it: the program's member names, absent
// members left out; 64-bit counters as decimal text (exact past 2^53).
QVariantMap overviewVariant(const records::Overview& overview);
// One conflict of the overview's list, with its actor's display name and
// whether it waits for the approval of an instruction-file change.
QVariantMap conflictVariant(const records::Conflict& conflict);

}  // namespace olto_app
