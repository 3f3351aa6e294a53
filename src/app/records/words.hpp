#pragma once

#include <string>
#include <string_view>

namespace olto_app::records {

// The text without leading and trailing white space and line breaks.
std::string_view trimmed(std::string_view text);
// ASCII: first letter upper-cased, the rest unchanged.
std::string asciiCapitalizedFirst(std::string_view text);

}  // namespace olto_app::records
