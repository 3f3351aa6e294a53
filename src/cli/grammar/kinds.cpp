/*
 * Checks argument texts against their kind and parses numbers, leaving the digit rules to the
 * protocol's JSON codec.
 */
#include "cli/grammar/kinds.hpp"

#include "protocol/json/codec.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive::cli {

std::expected<std::uint64_t, std::string> parse_u64(std::string_view text) {
    return quenlatch_protocol::json::parse_u64(text);
}

// `parse_size` returns the 64-bit result unchanged, which could lose high bits if `size_t` were
// narrower.
static_assert(sizeof(std::size_t) == sizeof(std::uint64_t), "sizes are parsed as 64-bit counters");
std::expected<std::size_t, std::string> parse_size(std::string_view text) {
    return quenlatch_protocol::json::parse_u64(text);
}

// Numbers are parsed just to obtain the error; the value is dropped and parsed again when it is
// read.
std::string refusal(Kind kind, std::string_view text) {
    switch (kind) {
        case Kind::Switch:
            return {};
        case Kind::Text:
            return quenlatch_protocol::utf8::is_valid(text) ? std::string() : "invalid UTF-8 was detected";
        case Kind::Path:
            return text.empty() ? "a path must not be empty" : std::string();
        case Kind::U64: {
            const auto parsed = parse_u64(text);
            return parsed ? std::string() : parsed.error();
        }
        case Kind::Size: {
            const auto parsed = parse_size(text);
            return parsed ? std::string() : parsed.error();
        }
    }
    return {};
}

}  // namespace olto_drive::cli
