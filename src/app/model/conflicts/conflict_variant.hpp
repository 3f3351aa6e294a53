#pragma once

#include <QVariantMap>

#include "records/overview.hpp"

namespace olto_app {

// One conflict of the overview's list as the screens read it, in the
// program's member names, with its actor's display name and whether it
// waits for the approval of an instruction-file change.
QVariantMap conflictVariant(const records::Conflict& conflict);

}  // namespace olto_app
