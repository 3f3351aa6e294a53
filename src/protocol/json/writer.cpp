/*
 * Produces JSON text in one forward pass, appending to a string the caller owns. Value methods
 * start with before_value, which adds the comma and line break an array element needs. For object
 * members the key methods write these and set after_key_, so the value that follows adds none.
 * has_items_ holds a flag per open level, indexed by depth_, and decides both commas and the line
 * before a closing bracket. Calls must therefore nest properly, with one value after each key.
 */
#include "writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "errors.hpp"
#include "swar.hpp"

namespace quenlatch_protocol::json {
namespace {

// 0: written as is; otherwise the letter after the backslash ('u' for \u00XX).
constexpr std::array<char, 256> make_escapes() {
    std::array<char, 256> table{};
    // All control characters get the long form first, then those with a short escape are
    // overwritten, so the order matters. The non-zero entries must match the bytes swar::plain_run
    // stops at, since append_escaped copies that run unchecked.
    for (int c = 0; c < 0x20; ++c) table[c] = 'u';
    table['\b'] = 'b';
    table['\t'] = 't';
    table['\n'] = 'n';
    table['\f'] = 'f';
    table['\r'] = 'r';
    table['"'] = '"';
    table['\\'] = '\\';
    return table;
}
constexpr auto kEscapes = make_escapes();
constexpr char kHex[] = "0123456789abcdef";

template <class Integer>
void append_integer(std::string& out, Integer value) {
    // The longest 64-bit results, 18446744073709551615 and -9223372036854775808, take 20
    // characters, so the conversion cannot run out of room.
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    out.append(buffer, end);
}

// The length of the text's leading run that is written as it stands.
std::size_t plain_prefix(std::string_view text) { return swar::plain_run<false>(text.data(), text.size()); }

void append_escaped_rest(std::string& out, std::string_view text) {
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char escape = kEscapes[c];
        if (escape == 0) continue;
        out.append(text.data() + run_start, i - run_start);
        out.push_back('\\');
        out.push_back(escape);
        if (escape == 'u') {
            const char digits[4] = {'0', '0', kHex[c >> 4], kHex[c & 15]};
            out.append(digits, 4);
        }
        run_start = i + 1;
    }
    out.append(text.data() + run_start, text.size() - run_start);
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
    const std::size_t plain = plain_prefix(text);
    out.push_back('"');
    out.append(text.data(), plain);
    if (plain < text.size()) append_escaped_rest(out, text.substr(plain));
    out.push_back('"');
}

void Writer::new_line(std::size_t depth) {
    out_.push_back('\n');
    // level_ shifts the whole output: at level 1 and depth 2 a line starts with 6 spaces.
    out_.append(static_cast<std::size_t>(level_) * 2 + depth * 2, ' ');
}

void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (depth_ == 0) return;
    if (has_items_[depth_]) out_.push_back(',');
    has_items_[depth_] = true;
    if (style_ == Style::Indented) new_line(depth_);
}

void Writer::open(char bracket) {
    before_value();
    out_.push_back(bracket);
    ++depth_;
    // Containers at the same depth share this flag. Without the reset, the second inner array of
    // [[1],[2]] would open with a comma.
    has_items_[depth_] = false;
}

void Writer::close(char bracket) {
    // An empty container skips the line break and prints as [] or {}. Otherwise the bracket lines
    // up with the parent's level, one step less than the items.
    if (style_ == Style::Indented && has_items_[depth_]) new_line(depth_ - 1);
    out_.push_back(bracket);
    --depth_;
}

void Writer::key(std::string_view name) {
    // Most of the work is shared with plain_key; a name that needs escaping can grow, so it is
    // appended to the output directly.
    if (plain_prefix(name) == name.size()) return plain_key(name);
    if (has_items_[depth_]) out_.push_back(',');
    if (style_ == Style::Indented) new_line(depth_);
    append_escaped(out_, name);
    out_.append(style_ == Style::Indented ? ": " : ":");
    has_items_[depth_] = true;
    after_key_ = true;
}

void Writer::plain_key(std::string_view name) {
    const bool indented = style_ == Style::Indented;
    const std::size_t indent = indented ? static_cast<std::size_t>(level_) * 2 + depth_ * 2 : 0;
    char piece[160];
    // The 14 spare bytes cover six of punctuation (comma, newline, two quotes, colon, space) and
    // the indent fill's overshoot. That is at most six, as the indent is even: an indent of 2
    // writes 8 spaces, and the quote and name then go over the extra ones.
    if (name.size() + indent + 14 > sizeof piece) {
        // A long name or a deep level: piece by piece.
        if (has_items_[depth_]) out_.push_back(',');
        if (indented) new_line(depth_);
        out_.push_back('"');
        out_.append(name);
        out_.append(indented ? "\": " : "\":");
    } else {
        // Laid out in one piece: separator, line and indent, the quoted name, the colon.
        char* at = piece;
        if (has_items_[depth_]) *at++ = ',';
        if (indented) {
            *at++ = '\n';
            // Eight at a time (the piece has room for the overshoot): a short fill beats a call.
            for (std::size_t filled = 0; filled < indent; filled += 8) std::memcpy(at + filled, "        ", 8);
            at += indent;
        }
        *at++ = '"';
        std::memcpy(at, name.data(), name.size());
        at += name.size();
        *at++ = '"';
        *at++ = ':';
        if (indented) *at++ = ' ';
        out_.append(piece, static_cast<std::size_t>(at - piece));
    }
    has_items_[depth_] = true;
    // Tells before_value that the separator is already written.
    after_key_ = true;
}

void Writer::string(std::string_view text) {
    before_value();
    append_escaped(out_, text);
}

void Writer::unsigned_number(std::uint64_t value) {
    before_value();
    append_integer(out_, value);
}

void Writer::signed_number(std::int64_t value) {
    before_value();
    append_integer(out_, value);
}

void Writer::float_number(double value) {
    before_value();
    if (std::isfinite(value)) out_.append(format_float(value));
    else out_.append("null");
}

void Writer::float32_number(float value) {
    before_value();
    // The float overload is chosen here, so 0.1f prints as 0.1 and not as the widened
    // 0.10000000149011612.
    if (std::isfinite(value)) out_.append(format_float(value));
    else out_.append("null");
}

void Writer::boolean(bool value) {
    before_value();
    out_.append(value ? "true" : "false");
}

void Writer::null() {
    before_value();
    out_.append("null");
}

}  // namespace quenlatch_protocol::json
