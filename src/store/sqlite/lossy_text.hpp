#pragma once

#include <string>
#include <string_view>

namespace quenlatch_store::sqlite {

// The bytes as UTF-8 text, each maximal ill-formed part replaced by U+FFFD
// (one replacement per part, as the Unicode standard recommends).
std::string lossy_utf8(std::string_view bytes);

}  // namespace quenlatch_store::sqlite
