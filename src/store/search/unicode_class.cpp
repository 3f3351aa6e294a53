/*
 * Classifies code points for cutting text into words: ASCII by range tests, the rest by utf8proc's
 * general category, and a range table for alphabetic characters that the category does not reveal.
 * is_alphanumeric passes what is not numeric on to is_alphabetic, so a change there affects both.
 */
#include "store/search/unicode_class.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <utility>

namespace quenlatch_store::search::unicode {

namespace {

// Inclusive ranges, which must be sorted and must not overlap for the binary search to work.
constexpr std::pair<char32_t, char32_t> kOtherAlphabetic[] = {
#include "store/search/other_alphabetic.inc"
};

bool in_other_alphabetic(char32_t code_point) {
    // Finds the first range starting after the code point; only the one before it can match. With
    // ranges 10-20 and 30-40, 25 steps back to 10-20 and fails, being above 20.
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

bool is_alphabetic(char32_t code_point) {
    // Setting bit 0x20 folds A-Z onto a-z; '[' becomes '{', just past 'z', and is refused.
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

}  // namespace quenlatch_store::search::unicode
