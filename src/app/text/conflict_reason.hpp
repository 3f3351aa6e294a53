#pragma once

#include <string>
#include <string_view>

namespace olto_app::text {

// A conflict's reason as a person reads it. The planner's "touched binding P
// changed since base revision" means that P changed in the drive after the
// revision the agent's edit started from; any other reason is shown as the
// program gave it.
std::string conflictReasonText(std::string_view reason);

}  // namespace olto_app::text
