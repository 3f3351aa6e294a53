/*
 * Parses a date and time with a zone offset, strictly from left to right, into a UTC time point. A
 * cursor over the text moves on as each part matches, and any mismatch or leftover text gives
 * none. Ranges are checked after the digits are read, since two digits can hold up to 99.
 */
#include "internet_time.hpp"


namespace olto_app::text {
namespace {

struct Reader {
  std::string_view text;
  std::size_t at = 0;

  bool number(int digits, int& value) {
    // The cursor never passes the end, so the subtraction cannot wrap.
    if (text.size() - at < static_cast<std::size_t>(digits)) {
      return false;
    }
    value = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = text[at + i];
      if (c < '0' || c > '9') {
        return false;
      }
      value = value * 10 + (c - '0');
    }
    at += digits;
    return true;
  }
  // Moves on only when the character matches, so a caller can try one character and then another
  // at the same place.
  bool literal(char c) {
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  bool done() const { return at == text.size(); }
};

}  // namespace

std::optional<TimePoint> parseInternetTime(std::string_view text, Fraction fraction) {
  using namespace std::chrono;
  Reader in{text};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!in.number(4, year) || !in.literal('-') || !in.number(2, month) || !in.literal('-') ||
    !in.number(2, day) || !in.literal('T') || !in.number(2, hour) || !in.literal(':') ||
    !in.number(2, minute) || !in.literal(':') || !in.number(2, second)) {
    return std::nullopt;
  }
  nanoseconds fraction_part{0};
  const bool has_fraction = in.literal('.');
  // Cuts both ways: a fraction that is required must be there, and one that is not required is
  // refused.
  if (has_fraction != (fraction == Fraction::required)) {
    return std::nullopt;
  }
  if (has_fraction) {
    int digits = 0;
    long long value = 0;
    while (in.at < text.size() && text[in.at] >= '0' && text[in.at] <= '9') {
      // A tenth digit fails the parse instead of being rounded away.
      if (digits == 9) {
        return std::nullopt;
      }
      value = value * 10 + (text[in.at++] - '0');
      ++digits;
    }
    if (digits == 0) {
      return std::nullopt;
    }
    // Scales to nanoseconds: ".25" is read as 25 with two digits, and seven more tenfold steps
    // give 250000000.
    for (int i = digits; i < 9; ++i) {
      value *= 10;
    }
    fraction_part = nanoseconds{value};
  }
  minutes offset{0};
  if (!in.literal('Z')) {
    const bool east = in.literal('+');
    if (!east && !in.literal('-')) {
      return std::nullopt;
    }
    int offset_hours = 0, offset_minutes = 0;
    if (!in.number(2, offset_hours) || !in.literal(':') || !in.number(2, offset_minutes) ||
      offset_hours > 23 || offset_minutes > 59) {
      return std::nullopt;
    }
    offset = minutes{(offset_hours * 60 + offset_minutes) * (east ? 1 : -1)};
  }
  // A second of 60 is let through for leap seconds and lands on the start of the next minute.
  if (!in.done() || hour > 23 || minute > 59 || second > 60) {
    return std::nullopt;
  }
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
  if (!date.ok()) {
    return std::nullopt;
  }
  // The offset is subtracted to reach UTC: 12:00 at +02:00 becomes 10:00.
  return TimePoint{sys_days{date}} + hours{hour} + minutes{minute} + seconds{second} +
           fraction_part - offset;
}

}  // namespace olto_app::text
