/*
 * Implements the codec parts that need no template parameters: a few scalar readers, the
 * enumeration-name reader and the free-form value conversions. Keeping them here lets the header
 * get by with a forward declaration of nlohmann::json. The readers check the kind of a Value
 * before converting it, and build their errors through a Value so that failures share one
 * reporting path. Text enters through Document::parse and leaves through Writer.
 */
#include "codec.hpp"

#include <cfloat>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base64.hpp"
#include "value_bridge.hpp"

namespace quenlatch_protocol::json {

std::expected<std::uint64_t, std::string> parse_u64(std::string_view text) {
    if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
    if (text.front() == '+') {
        text.remove_prefix(1);
        // A lone "+" fails here; a second sign fails in the loop as a non-digit. Leading zeros are
        // accepted.
        if (text.empty()) return std::unexpected(std::string("invalid digit found in string"));
    }
    std::uint64_t value = 0;
    // Digit by digit: whichever fault comes first, a bad character or the
    // value outgrowing 64 bits, is the one named.
    for (char c : text) {
        if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the product cannot wrap. With value 1844674407370955161,
        // digit 5 gives a limit of 1844674407370955161 and passes as UINT64_MAX; digit 6 lowers
        // the limit to 1844674407370955160 and fails.
        if (value > (UINT64_MAX - digit) / 10)
            return std::unexpected(std::string("number too large to fit in target type"));
        value = value * 10 + digit;
    }
    return value;
}

Result<nlohmann::json> Codec<nlohmann::json>::read(const Value& v) { return to_json(v); }

Result<std::uint64_t> u64_as_string::read(const Value& v) {
    if (!v.is_string()) return fail(v.invalid_type("a string"));
    auto parsed = parse_u64(v.string());
    if (!parsed) return fail(v.custom(parsed.error()));
    return *parsed;
}

// Runs inside the writer's unescaped_string, which suits Base64 because its alphabet holds nothing
// JSON must escape.
void bytes_as_base64::encode(std::string& out, const Bytes& value) { base64::encode_to(out, value); }

Result<Bytes> bytes_as_base64::read(const Value& v) {
    if (!v.is_string()) return fail(v.invalid_type("a string"));
    auto decoded = base64::decode(v.string());
    if (!decoded) return fail(v.custom(decoded.error()));
    return std::move(*decoded);
}

Result<float> Codec<float>::read(const Value& v) {
    double wide = 0;
    switch (v.type()) {
        case Type::Unsigned: wide = static_cast<double>(v.unsigned_value()); break;
        case Type::Signed: wide = static_cast<double>(v.signed_value()); break;
        case Type::Float: wide = v.float_value(); break;
        default: return fail(v.invalid_type("f32"));
    }
    // Rounded to nearest as the hardware does; beyond the largest float by
    // half a step or more it becomes infinite (a plain cast would be undefined).
    constexpr double kOverflow = static_cast<double>(FLT_MAX) + 0x1p103;
    // Floats next to FLT_MAX are 2^104 apart, so the threshold is FLT_MAX plus half that step; an
    // exact tie becomes infinite.
    if (std::fabs(wide) >= kOverflow) return std::copysign(INFINITY, static_cast<float>(wide > 0 ? 1 : -1));
    if (std::fabs(wide) > FLT_MAX) return std::copysign(FLT_MAX, static_cast<float>(wide > 0 ? 1 : -1));
    return static_cast<float>(wide);
}

// The result indexes `names`, and the enumeration codec casts it straight to the enumerator, so
// both must keep the same order.
Result<std::size_t> read_variant_name(const Value& v, std::span<const std::string_view> names) {
    const auto index_of = [&](const Value& at, std::string_view name) -> Result<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return fail(at.unknown_variant(name, names));
    };
    if (v.is_string()) return index_of(v, v.string());
    const bool text = v.source() == Source::Text;
    if (!v.is_object()) {
        if (text) return fail(v.syntax_error_at_start("expected value"));
        return fail(v.invalid_type("string or map"));
    }
    // A parsed value is judged by its size first; text is read as it comes:
    // the name, its null, then whatever follows the one member.
    if (v.size() == 0 || (!text && v.size() != 1)) {
        if (text) return fail(v.syntax_error_at_start("expected value"));
        return fail(v.invalid_value("map with a single key"));
    }
    const auto member = *v.begin();
    QL_TRY(const std::size_t index, index_of(member.value, member.key));
    if (!member.value.is_null()) return fail(member.value.invalid_type("unit"));
    // Only text can fail here, since other sources were already held to one member. Thus {"a": 1,
    // "b": null} with a known "a" reports the 1, not the extra member.
    if (v.size() != 1) return fail(v.syntax_error_at_start("expected value"));
    return index;
}

// Only a count of 1 is singular; 0 gives "0 elements".
std::string struct_expectation(std::string_view description, std::size_t count) {
    return std::string(description) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string dump(const nlohmann::json& value, Style style) {
    std::string out;
    Writer w(out, style);
    w.value(value);
    return out;
}

// Ends in the same to_json as the free-form codec, so whole texts and record members convert
// alike.
Result<nlohmann::json> parse_value(std::string_view text) {
    QL_TRY(const Document document, Document::parse(text));
    return to_json(document.root());
}

}  // namespace quenlatch_protocol::json
