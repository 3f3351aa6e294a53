#include "text/graphemes.hpp"

#include <utf8proc.h>

namespace olto_app::text {

namespace {

// Walks the grapheme clusters of `text`; `visit()` is called at the
// start of each cluster and ends the walk by returning false. Returns the
// bytes walked.
template <class Visit>
std::size_t walkGraphemes(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  utf8proc_ssize_t offset = 0;
  while (offset < size) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + offset, size - offset, &codepoint);
    if (length <= 0) {
      break;
    }
    const bool starts = previous == -1 || utf8proc_grapheme_break_stateful(previous, codepoint, &state);
    if (starts && !visit()) {
      break;
    }
    previous = codepoint;
    offset += length;
  }
  return static_cast<std::size_t>(offset);
}

}  // namespace

std::string_view leadingGraphemes(std::string_view text, std::size_t count) {
  std::size_t taken = 0;
  return text.substr(0, walkGraphemes(text, [&] { return taken++ != count; }));
}

std::size_t graphemeCount(std::string_view text) {
  std::size_t count = 0;
  walkGraphemes(text, [&] {
    ++count;
    return true;
  });
  return count;
}

}  // namespace olto_app::text
