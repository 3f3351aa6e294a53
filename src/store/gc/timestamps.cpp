/*
 * Turns clock readings and stored time texts into Instant values that compare with one another.
 * The parser reads the fixed columns through two bounds-checked helpers, then a fraction and a
 * zone of varying length, and yields UTC seconds or nothing. Both sources count nanoseconds
 * forward from the whole second, which the field-by-field comparison relies on. Stepping back
 * stops at the lowest representable second.
 */
#include "store/gc/timestamps.hpp"

#include <chrono>
#include <limits>

namespace quenlatch_store::gc {

namespace {

using namespace std::chrono;

// Reads exactly `width` decimal digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width) {
    if (at + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool is(std::string_view text, std::size_t at, char wanted) { return at < text.size() && text[at] == wanted; }

}  // namespace

Instant instant_now() {
    const auto since_epoch = system_clock::now().time_since_epoch();
    // floor rounds down where duration_cast rounds toward zero, so the remainder is never negative
    // and fits the unsigned field: half a second before 1970 becomes -1 seconds and 500,000,000
    // nanoseconds.
    const auto whole = floor<seconds>(since_epoch);
    return {whole.count(), static_cast<std::uint32_t>(duration_cast<nanoseconds>(since_epoch - whole).count())};
}

Instant seconds_before(Instant now, std::uint64_t seconds) {
    // In unsigned arithmetic, which wraps by definition: the distance down to
    // the earliest instant, and the difference once it is known to fit.
    const auto earliest = std::numeric_limits<std::int64_t>::min();
    // For now.seconds = 100 the room is 2^63 + 100, more than a signed 64-bit value can hold.
    const std::uint64_t room = static_cast<std::uint64_t>(now.seconds) - static_cast<std::uint64_t>(earliest);
    if (seconds > room) return {earliest, 0};
    return {static_cast<std::int64_t>(static_cast<std::uint64_t>(now.seconds) - seconds), now.nanoseconds};
}

std::optional<Instant> parse_rfc3339(std::string_view text) {
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (!is(text, 4, '-') || !is(text, 7, '-') || !(is(text, 10, 'T') || is(text, 10, 't')) || !is(text, 13, ':') ||
        !is(text, 16, ':'))
        return std::nullopt;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    // Second 60 is let through for leap seconds; the final sum turns 23:59:60Z into 00:00:00Z of
    // the next day.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

    std::size_t at = 19;
    std::uint32_t nanos = 0;
    if (is(text, at, '.')) {
        ++at;
        const std::size_t first = at;
        std::uint32_t scale = 100'000'000;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            // The fraction .25 adds 200,000,000 and 50,000,000. After nine digits the scale is 0,
            // so further digits are consumed but cut off, not rounded.
            nanos += static_cast<std::uint32_t>(text[at] - '0') * scale;
            scale /= 10;
        }
        if (at == first) return std::nullopt;
    }
    std::int64_t offset = 0;
    if (is(text, at, 'Z') || is(text, at, 'z')) {
        ++at;
    } else if (is(text, at, '+') || is(text, at, '-')) {
        const auto offset_hour = digits(text, at + 1, 2), offset_minute = digits(text, at + 4, 2);
        if (!offset_hour || !offset_minute || !is(text, at + 3, ':') || *offset_hour > 23 || *offset_minute > 59)
            return std::nullopt;
        // The offset is subtracted at the end: 12:00:00+02:00 gives 7200 here and so 10:00:00Z.
        offset = (*offset_hour * 60 + *offset_minute) * 60 * (text[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    const std::int64_t day_seconds = sys_days(date).time_since_epoch().count() * 86'400;
    return Instant{day_seconds + *hour * 3600 + *minute * 60 + *second - offset, nanos};
}

}  // namespace quenlatch_store::gc
