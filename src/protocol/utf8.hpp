#pragma once

#include <string>
#include <string_view>

namespace quenlatch_protocol::utf8 {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid(std::string_view bytes);

// The text with every maximal ill-formed part replaced by one U+FFFD, as
// byte strings from the system (paths, arguments) are shown to people.
std::string lossy(std::string_view bytes);

}  // namespace quenlatch_protocol::utf8
