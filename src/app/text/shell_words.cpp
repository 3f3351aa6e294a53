#include "text/shell_words.hpp"

namespace olto_app::text {

std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string abbreviateHome(std::string_view path, std::string_view home) {
  if (path == home) {
    return "~";
  }
  if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
    return "~" + std::string(path.substr(home.size()));
  }
  return std::string(path);
}

}  // namespace olto_app::text
