#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace olto_app::text {

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

// An RFC 3339 internet date-time ("2025-03-04T10:20:30.123456789Z",
// "2025-03-04T10:20:30+01:00"). The fraction of a second is read with 1 to 9
// digits when `fraction` says it must be there, refused when it must not.
enum class Fraction { required, absent };
std::optional<TimePoint> parseInternetTime(std::string_view text, Fraction fraction);

}  // namespace olto_app::text
