/*
 * Formats numbers for display through std::to_chars, which ignores the locale; only counts take on
 * the locale's digit grouping. Whole numbers pass through a range check before they become
 * integers, then through the decimal writer and, for counts, the grouping step. Byte counts are
 * scaled and written with a fixed number of decimals.
 */
#include "display_numbers.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <locale.h>
#include <optional>
#include <vector>

namespace olto_app::text {
namespace {

// The integer part as int64, or nothing where there is none (NaN, infinities,
// out of range).
std::optional<std::int64_t> wholePart(double value) {
  // The bounds lie just inside the int64 range of about 9.22e18, because converting a double
  // outside that range is undefined.
  if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(std::trunc(value));
}

std::string decimal(std::int64_t value) {
  std::array<char, 24> digits{};
  auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  (void)error;
  return {digits.data(), end};
}

std::string fixed(double value, int precision) {
  // The largest double has 309 digits before the point, so this leaves room for a sign, the point
  // and some 89 decimals.
  std::array<char, 400> digits{};
  auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                      std::chars_format::fixed, precision);
  if (error != std::errc{}) {
    return "0";
  }
  return {digits.data(), end};
}

std::string grouped(std::string digits, const NumberGrouping& grouping) {
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) {
    digits.erase(0, 1);
  }
  // Groups from the right: each byte of the grouping string is the size of
  // the next group, the last size repeats, CHAR_MAX ends the grouping.
  std::vector<std::string> groups;
  std::size_t end = digits.size();
  std::size_t rule = 0;
  std::size_t size = 0;
  bool ungrouped_rest = grouping.separator.empty() || grouping.grouping.empty();
  // With sizes 3 then 2, "1234567" is cut into 567, 34 and 12: the second size repeats once the
  // rules run out, and the result is 12,34,567. A leading group may be shorter than its size.
  while (end > 0) {
    if (!ungrouped_rest && rule < grouping.grouping.size()) {
      const auto next = static_cast<unsigned char>(grouping.grouping[rule++]);
      if (next == 0 || next == CHAR_MAX) {
        ungrouped_rest = true;
      } else {
        size = next;
      }
    }
    const std::size_t take = ungrouped_rest || size == 0 ? end : std::min(size, end);
    groups.push_back(digits.substr(end - take, take));
    end -= take;
  }
  std::string out = negative ? "-" : "";
  // The groups were collected from the right, so they are joined in reverse, with a separator
  // before each but the first.
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    if (group != groups.rbegin()) {
      out += grouping.separator;
    }
    out += *group;
  }
  return out;
}

}  // namespace

std::string fixedText(double value, int precision) { return fixed(value, precision); }

std::string shortestText(double value) {
  std::array<char, 32> digits{};
  auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  return error == std::errc{} ? std::string(digits.data(), end) : std::string("0");
}

NumberGrouping currentNumberGrouping() {
  const lconv* conventions = localeconv();
  if (conventions == nullptr) {
    return {};
  }
  // Copied into strings because the C library owns these buffers and may overwrite them on a later
  // localeconv or setlocale call.
  return {conventions->thousands_sep ? conventions->thousands_sep : "",
      conventions->grouping ? conventions->grouping : ""};
}

std::string byteText(double bytes) {
  // Written as a negation so that NaN comes in here too and ends as "0 B"; a fraction of a byte is
  // cut off.
  if (!(bytes >= 1024)) {
    const auto whole = wholePart(bytes);
    return (whole ? decimal(*whole) : std::string("0")) + " B";
  }
  static constexpr std::array<const char*, 6> units{"B", "KB", "MB", "GB", "TB", "PB"};
  double value = bytes / 1024;
  std::size_t unit = 1;
  // PB is the last unit, so larger values just grow in front of it.
  while (value >= 1024 && unit < 5) {
    value /= 1024;
    ++unit;
  }
  return fixed(value, value >= 100 ? 0 : 1) + " " + units[unit];
}

std::string countText(double value, const NumberGrouping& grouping) {
  // nearbyint rounds half to even in the default rounding mode.
  const double rounded = std::nearbyint(value);
  const auto whole = wholePart(rounded);
  if (!whole) {
    const auto truncated = wholePart(value);
    return truncated ? decimal(*truncated) : std::string("0");
  }
  return grouped(decimal(*whole), grouping);
}

std::string countText(double value) {
  return countText(value, currentNumberGrouping());
}

std::string fileCountText(double files) {
  const std::string count = countText(files);
  // The choice follows the rounded text, not the number, so 1.4 also reads "1 file".
  return count + (count == "1" ? " file" : " files");
}

}  // namespace olto_app::text
