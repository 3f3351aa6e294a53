#pragma once

#include <cstddef>
#include <string_view>

namespace olto_app::text {

// The first `count` user-perceived characters of a UTF-8 text (all of it
// when shorter); invalid bytes end the text.
std::string_view leadingGraphemes(std::string_view text, std::size_t count);

// How many user-perceived characters a UTF-8 text holds, up to its first
// invalid byte.
std::size_t graphemeCount(std::string_view text);

}  // namespace olto_app::text
