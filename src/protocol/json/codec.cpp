#include "codec.hpp"


#include "base64.hpp"

namespace quenlatch_protocol::json {

std::expected<std::uint64_t, std::string> parse_u64(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty()) return std::unexpected(std::string("invalid digit found in string"));
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (char c : text) {
        if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) overflow = true;
        value = value * 10 + digit;
    }
    // A bad digit anywhere is named before the size.
    if (overflow) return std::unexpected(std::string("number too large to fit in target type"));
    return value;
}

Result<std::uint64_t> u64_as_string::read(const Value& v) {
    if (!v.is_string()) return fail(v.invalid_type("a string"));
    auto parsed = parse_u64(v.string());
    if (!parsed) return fail(v.custom(parsed.error()));
    return *parsed;
}

void bytes_as_base64::encode(std::string& out, const Bytes& value) { base64::encode_to(out, value); }

Result<Bytes> bytes_as_base64::read(const Value& v) {
    if (!v.is_string()) return fail(v.invalid_type("a string"));
    auto decoded = base64::decode(v.string());
    if (!decoded) return fail(v.custom(decoded.error()));
    return std::move(*decoded);
}

std::string struct_expectation(std::string_view description, std::size_t count) {
    return std::string(description) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string dump(const nlohmann::json& value, Style style) {
    std::string out;
    Writer w(out, style);
    w.value(value);
    return out;
}

Result<nlohmann::json> parse_value(std::string_view text) {
    QL_TRY(const Document document, Document::parse(text));
    return to_json(document.root());
}

}  // namespace quenlatch_protocol::json
