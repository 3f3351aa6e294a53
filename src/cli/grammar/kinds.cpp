#include "cli/grammar/kinds.hpp"

#include "protocol/utf8.hpp"

#include <charconv>
#include <system_error>

namespace olto_drive::cli {
namespace {

template <class Unsigned>
std::expected<Unsigned, std::string> parse_unsigned(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
    if (text.front() == '+') text.remove_prefix(1);
    Unsigned value = 0;
    // from_chars takes decimal digits only: no sign, no "0x", no spaces.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error == std::errc::result_out_of_range)
        return std::unexpected(std::string("number too large to fit in target type"));
    if (error != std::errc{} || end != text.data() + text.size())
        return std::unexpected(std::string("invalid digit found in string"));
    return value;
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_u64(std::string_view text) {
    return parse_unsigned<std::uint64_t>(text);
}

std::expected<std::size_t, std::string> parse_size(std::string_view text) { return parse_unsigned<std::size_t>(text); }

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
