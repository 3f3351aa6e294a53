/*
 * Trims and capitalizes with plain ASCII comparisons, independent of the locale, so the bytes of
 * multi-byte UTF-8 characters stay as they are.
 */
#include "records/words.hpp"

namespace olto_app::records {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// The result points into the caller's characters and must not outlive them.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

std::string asciiCapitalizedFirst(std::string_view text) {
  std::string result(text);
  if (!result.empty() && result.front() >= 'a' && result.front() <= 'z') {
    result.front() = static_cast<char>(result.front() - 'a' + 'A');
  }
  return result;
}

}  // namespace olto_app::records
