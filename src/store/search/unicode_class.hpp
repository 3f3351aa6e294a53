#pragma once

// The few Unicode character classes the memory index cuts text by: the
// Alphabetic property with the numeric categories, and White_Space.

#include <cstddef>
#include <string_view>

namespace quenlatch_store::search::unicode {

// Decodes the character at `at`; answers its length in bytes (at least 1).
// A byte that starts no valid sequence reads as U+FFFD of length 1.
std::size_t decode(std::string_view text, std::size_t at, char32_t& code_point);

// The Alphabetic property.
bool is_alphabetic(char32_t code_point);
// Alphabetic, or of general category Nd, Nl or No.
bool is_alphanumeric(char32_t code_point);
// The White_Space property.
bool is_white_space(char32_t code_point);

std::string_view trim_white_space(std::string_view text);

}  // namespace quenlatch_store::search::unicode
