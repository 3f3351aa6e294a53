/*
 * Turns numbers, names and strings into the text that messages and JSON output show. Both
 * format_float overloads share one template, which takes the shortest digits from std::to_chars
 * and then places the decimal point itself. The remaining functions put names in backticks, list
 * alternatives and quote strings. Nothing here keeps state between calls.
 */
#include "errors.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace quenlatch_protocol::json {

namespace {

// Shortest round-trip digits of `value` in its own precision, laid out with
// the decimal point placed the way a reader expects: plain up to 16 integer
// digits, else exponent.
template <class Float>
std::string format_shortest(Float value) {
    // NaN and the infinities return early because std::to_chars spells them as words, which have
    // no exponent to split at below.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;
    std::string_view text(buffer, end);
    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const auto e_pos = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e_pos))
        if (c != '.') digits += c;
    int exponent = 0;
    // std::from_chars accepts a minus sign but no plus, so the plus in an exponent such as e+02 is
    // stepped over.
    std::from_chars(text.data() + e_pos + 1 + (text[e_pos + 1] == '+'), text.data() + text.size(), exponent);
    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point

    // 420 arrives as 4.2e+02: digits 42, point 3, so one zero is padded to give 420.0. 1.5 has
    // point 1 and is split after its first digit. 0.00001 has point -4 and gets four zeros after
    // the decimal point, while 0.000001 has point -5 and becomes 1e-6. 1e16 has point 17 and takes
    // the exponent form too.
    if (length <= point && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (0 < point && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (-5 < point && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits.substr(0, 1);
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(exponent);
    }
    return out;
}

}  // namespace

std::string format_float(double value) { return format_shortest(value); }

std::string format_float(float value) { return format_shortest(value); }

std::string backticked(std::string_view name) {
    std::string out = "`";
    out += name;
    out += '`';
    return out;
}

std::string one_of(std::span<const std::string_view> names) {
    switch (names.size()) {
        case 0: return "";
        case 1: return backticked(names[0]);
        case 2: return backticked(names[0]) + " or " + backticked(names[1]);
        default: {
            std::string out = "one of ";
            for (std::size_t i = 0; i < names.size(); ++i) {
                if (i > 0) out += ", ";
                out += backticked(names[i]);
            }
            return out;
        }
    }
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    // Unsigned bytes keep UTF-8 sequences out of the control range tested below, so they are
    // copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 16) out += kHex[c >> 4];
                    out += kHex[c & 15];
                    out += '}';
                }
                else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

}  // namespace quenlatch_protocol::json
