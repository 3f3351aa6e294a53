#pragma once

// The times garbage collection compares: stored RFC 3339 texts against
// cutoffs that may lie far outside the clock's own range.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quenlatch_store::gc {

// Whole seconds since 1970-01-01T00:00:00Z and the nanoseconds within the second.
struct Instant {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    auto operator<=>(const Instant&) const = default;
};

Instant instant_now();

// `now` less the given number of seconds; far enough back it stops at the
// earliest instant instead of wrapping.
Instant seconds_before(Instant now, std::uint64_t seconds);

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)"; none for any other text.
std::optional<Instant> parse_rfc3339(std::string_view text);

}  // namespace quenlatch_store::gc
