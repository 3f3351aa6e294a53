#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenlatch_protocol::utf8 {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid(std::string_view bytes);

// The text with every maximal ill-formed part replaced by one U+FFFD, as
// byte strings from the system (paths, arguments) are shown to people.
std::string lossy(std::string_view bytes);

// Decodes the character at `at`; answers its length in bytes (at least 1).
// A byte that starts no well-formed sequence reads as U+FFFD of length 1.
std::size_t decode(std::string_view text, std::size_t at, char32_t& code_point);

// The White_Space property.
bool is_white_space(char32_t code_point);

// The text without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace quenlatch_protocol::utf8
