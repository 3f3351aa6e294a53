#pragma once

// The few Unicode character classes the memory index cuts text by: the
// Alphabetic property with the numeric categories, and White_Space.

#include <cstddef>
#include <string_view>

#include "protocol/utf8.hpp"

namespace quenlatch_store::search::unicode {

using quenlatch_protocol::utf8::decode;
using quenlatch_protocol::utf8::is_white_space;
using quenlatch_protocol::utf8::trim_white_space;

// The Alphabetic property.
bool is_alphabetic(char32_t code_point);
// Alphabetic, or of general category Nd, Nl or No.
bool is_alphanumeric(char32_t code_point);

}  // namespace quenlatch_store::search::unicode
