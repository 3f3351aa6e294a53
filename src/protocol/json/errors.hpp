#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quenlatch_protocol::json {

// Shortest text that reads back as the same double, always with a decimal
// point or an exponent ("420.0", "1.5", "1e21").
std::string format_float(double value);
// The same for a 32-bit value: the shortest digits that read back as that float.
std::string format_float(float value);

// "`name`"
std::string backticked(std::string_view name);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names);

// A text as a quoted literal, as "invalid type" messages show strings.
std::string quoted(std::string_view text);

}  // namespace quenlatch_protocol::json
