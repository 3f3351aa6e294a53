/*
 * Turns moments into English phrases relative to now. Text stamps and Unix seconds are both
 * converted to a TimePoint first and then worded by relativePhrase, which picks the largest unit
 * that fits at least once.
 */
#include "relative_time.hpp"

#include <array>
#include <cmath>

namespace olto_app::text {
namespace {

struct Unit {
  const char* name;
  long long seconds;
  const char* previous;  // the named phrase for one unit back, if any
  const char* next;
};

// Months and years as the average Gregorian lengths: the phrase only names
// the largest whole unit, so calendar precision would not change the words.
constexpr std::array<Unit, 7> units{{
  {"year", 31'556'952, "last year", "next year"},
  {"month", 2'629'746, "last month", "next month"},
  {"week", 604'800, "last week", "next week"},
  {"day", 86'400, "yesterday", "tomorrow"},
  {"hour", 3'600, nullptr, nullptr},
  {"minute", 60, nullptr, nullptr},
  {"second", 1, nullptr, nullptr},
}};

}  // namespace

// The system clock's own tick differs between standard libraries, so the value is cast to the
// nanoseconds that TimePoint uses.
TimePoint systemNow() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::string relativePhrase(TimePoint moment, TimePoint now) {
  // The cast cuts towards zero, so less than a second either way gives 0 and ends as "now".
  const auto difference = std::chrono::duration_cast<std::chrono::seconds>(moment - now).count();
  const bool past = difference < 0;
  const long long magnitude = past ? -difference : difference;
  // The units run from largest to smallest, so the first one with a count above 0 decides the
  // phrase. 5,400 seconds give "1 hour ago", and 13 days give "last week", as the remainder is
  // dropped.
  for (const Unit& unit : units) {
    const long long count = magnitude / unit.seconds;
    if (count == 0) {
      continue;
    }
    if (count == 1 && unit.previous != nullptr) {
      return past ? unit.previous : unit.next;
    }
    std::string amount = std::to_string(count) + " " + unit.name + (count == 1 ? "" : "s");
    return past ? amount + " ago" : "in " + amount;
  }
  return "now";
}

std::string relativeISO8601(std::string_view stamp, const Clock& now) {
  auto moment = parseInternetTime(stamp, Fraction::required);
  if (!moment) {
    moment = parseInternetTime(stamp, Fraction::absent);
  }
  if (!moment) {
    // 19 characters reach through the seconds, as in 2025-03-04T10:20:30. A shorter text is taken
    // whole and left to the parser to refuse.
    const std::string wall_clock = std::string(stamp.substr(0, 19)) + "Z";
    moment = parseInternetTime(wall_clock, Fraction::absent);
  }
  if (!moment) {
    return std::string(stamp);
  }
  return relativePhrase(*moment, now());
}

std::optional<std::string> relativeUnixTime(double seconds, TimePoint now) {
  // The latest moment the clock's type holds (in the year 2262).
  const double latest = static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(TimePoint::duration::max()).count());
  const double milliseconds = std::trunc(seconds * 1000);
  // This has to come before the cast below, since converting a double that is not finite or out of
  // range to an integer is undefined.
  if (!std::isfinite(milliseconds) || milliseconds < 0 || milliseconds >= latest) {
    return std::nullopt;
  }
  const TimePoint moment{std::chrono::milliseconds{static_cast<long long>(milliseconds)}};
  return relativePhrase(moment, now);
}

}  // namespace olto_app::text
