#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace olto_app::records {

// Labels and actor names are matched without regard to ASCII case; other
// characters stay as they are.
inline std::string lowercaseAscii(std::string_view text) {
  std::string lowered(text);
  std::ranges::transform(lowered, lowered.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lowered;
}

inline std::string uppercaseAscii(std::string_view text) {
  std::string raised(text);
  std::ranges::transform(raised, raised.begin(),
                         [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return raised;
}

}  // namespace olto_app::records
