#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace olto_drive::cli {

// What one argument takes and how its text is checked.
enum class Kind : std::uint8_t {
    Switch,  // no value; true when given
    Text,    // any valid UTF-8, empty allowed
    Path,    // any bytes, not empty; nothing resolved
    U64,     // unsigned 64-bit integer
    Size,    // unsigned integer of the platform's size type
};

// Decimal digits with an optional leading "+", nothing else (no sign, base
// prefix, exponent or white space). The error is the reason shown to the user.
std::expected<std::uint64_t, std::string> parse_u64(std::string_view text);
std::expected<std::size_t, std::string> parse_size(std::string_view text);

// Why `text` is refused for `kind`, or an empty text when it is accepted.
std::string refusal(Kind kind, std::string_view text);

}  // namespace olto_drive::cli
