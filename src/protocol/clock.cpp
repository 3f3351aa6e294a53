/*
 * Turns a system clock time into fixed-width UTC text; now() does so for the current time.
 */
#include "protocol/clock.hpp"

#include <cstdio>
#include <ctime>

namespace quenlatch_protocol {

std::string format_timestamp(std::chrono::system_clock::time_point time) {
    const auto since_epoch = time.time_since_epoch();
    // Floor rather than truncation keeps the fraction positive before 1970: -0.25 s becomes second
    // -1 plus 750000000 ns, where truncation would leave -250000000.
    auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm utc{};
    gmtime_r(&whole, &utc);
    char text[96];  // room for any year the formatter could meet
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(nanoseconds));
    return text;
}

std::string now() { return format_timestamp(std::chrono::system_clock::now()); }

}  // namespace quenlatch_protocol
