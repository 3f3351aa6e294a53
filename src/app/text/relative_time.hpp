#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internet_time.hpp"

namespace olto_app::text {

using Clock = std::function<TimePoint()>;
TimePoint systemNow();

// A moment relative to now in words, named where English has a name:
// "now", "yesterday", "next week", "3 days ago", "in 2 hours".
std::string relativePhrase(TimePoint moment, TimePoint now);

// An ISO-8601 stamp relative to now: with a fraction of a second, without,
// or its first 19 characters read as UTC; any other text comes back unchanged.
std::string relativeISO8601(std::string_view stamp, const Clock& now = systemNow);

// A moment given in seconds since 1970 (a fraction cut to the millisecond),
// relative to now; none for what is no such moment: not a number, before
// 1970, or past what the clock holds (the year 2262).
std::optional<std::string> relativeUnixTime(double seconds, TimePoint now);

}  // namespace olto_app::text
