/*
 * Quotes text for a shell and shortens the home directory to "~" for display.
 */
#include "text/shell_words.hpp"

namespace olto_app::text {

std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed first: it's becomes
      // 'it'\''s'.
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
  // The slash test keeps /home/annex from being shortened when home is /home/ann.
  if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
    return "~" + std::string(path.substr(home.size()));
  }
  return std::string(path);
}

std::string abbreviateHomeIn(std::string_view message, std::string_view home) {
  // With a slash left on the end, the character after a match would be the start of a name and
  // fail the kAfter test.
  while (home.ends_with('/')) {
    home.remove_suffix(1);
  }
  if (home.empty()) {
    return std::string(message);
  }
  constexpr std::string_view kBefore = " \t'\"([";
  constexpr std::string_view kAfter = "/ \t'\")],;:";
  std::string shown;
  std::size_t from = 0;
  for (std::size_t at = message.find(home); at != std::string_view::npos; at = message.find(home, at + 1)) {
    const std::size_t end = at + home.size();
    const bool begins = at == 0 || kBefore.find(message[at - 1]) != std::string_view::npos;
    const bool whole = end == message.size() || kAfter.find(message[end]) != std::string_view::npos;
    // The search resumes one character on, even inside a home just replaced; a match starting
    // there lies before from and is passed over.
    if (begins && whole && at >= from) {
      shown.append(message.substr(from, at - from)).append("~");
      from = end;
    }
  }
  return shown.append(message.substr(from));
}

}  // namespace olto_app::text
