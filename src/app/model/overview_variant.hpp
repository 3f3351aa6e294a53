#pragma once

#include <QVariantMap>

#include "records/overview.hpp"

namespace olto_app {

// The overview as the screens read it: the program's member names, absent
// members left out; 64-bit counters as decimal text (exact past 2^53).
QVariantMap overviewVariant(const records::Overview& overview);

}  // namespace olto_app
