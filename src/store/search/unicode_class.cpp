#include "store/search/unicode_class.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quenlatch_store::search::unicode {

namespace {

constexpr std::pair<char32_t, char32_t> kOtherAlphabetic[] = {
#include "store/search/other_alphabetic.inc"
};

bool in_other_alphabetic(char32_t code_point) {
    const auto* after = std::upper_bound(std::begin(kOtherAlphabetic), std::end(kOtherAlphabetic), code_point,
                                         [](char32_t value, const auto& range) { return value < range.first; });
    return after != std::begin(kOtherAlphabetic) && code_point <= std::prev(after)->second;
}

bool is_ascii_alphanumeric(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

utf8proc_category_t category(char32_t code_point) {
    return utf8proc_category(static_cast<utf8proc_int32_t>(code_point));
}

}  // namespace

std::size_t decode(std::string_view text, std::size_t at, char32_t& code_point) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
        code_point = byte;
        return 1;
    }
    utf8proc_int32_t decoded = 0;
    const auto length = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                                         static_cast<utf8proc_ssize_t>(text.size() - at), &decoded);
    if (length <= 0) {
        code_point = 0xFFFD;
        return 1;
    }
    code_point = static_cast<char32_t>(decoded);
    return static_cast<std::size_t>(length);
}

bool is_alphabetic(char32_t code_point) {
    if (code_point < 0x80) return (code_point | 0x20) >= 'a' && (code_point | 0x20) <= 'z';
    switch (category(code_point)) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
        case UTF8PROC_CATEGORY_NL:
            return true;
        default:
            return in_other_alphabetic(code_point);
    }
}

bool is_alphanumeric(char32_t code_point) {
    if (code_point < 0x80) return is_ascii_alphanumeric(code_point);
    switch (category(code_point)) {
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return is_alphabetic(code_point);
    }
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c = 0;
        const std::size_t length = decode(text, begin, c);
        if (!is_white_space(c)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        char32_t c = 0;
        decode(text, start, c);
        if (!is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace quenlatch_store::search::unicode
