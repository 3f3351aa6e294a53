#pragma once

#include <cstddef>
#include <string_view>

namespace olto_app::text {

// The first `count` user-perceived characters of a UTF-8 text (all of it
// when shorter); invalid bytes end the text.
std::string_view leadingGraphemes(std::string_view text, std::size_t count);

}  // namespace olto_app::text
