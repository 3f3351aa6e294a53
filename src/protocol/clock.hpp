#pragma once

#include <chrono>
#include <string>

namespace quenlatch_protocol {

// RFC 3339 in UTC with exactly nine fractional digits and "Z", so that the
// texts sort in time order: 2026-01-02T03:04:05.123456789Z.
std::string now();
std::string format_timestamp(std::chrono::system_clock::time_point time);

}  // namespace quenlatch_protocol
