#pragma once

#include <string>
#include <string_view>

namespace olto_app::text {

// The one display line of an error text (a child's standard error, a
// decoder's description): the line that says what failed, without the
// program's error codes and kind prefixes, first letter upper-cased.
std::string friendly(std::string_view errorText);

// The first user-perceived character upper-cased, the rest unchanged.
std::string capitalizedFirst(std::string_view text);

}  // namespace olto_app::text
