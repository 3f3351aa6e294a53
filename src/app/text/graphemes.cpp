#include "text/graphemes.hpp"

#include <utf8proc.h>

namespace olto_app::text {

std::string_view leadingGraphemes(std::string_view text, std::size_t count) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const auto size = static_cast<utf8proc_ssize_t>(text.size());
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  utf8proc_ssize_t offset = 0;
  std::size_t taken = 0;
  while (offset < size) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + offset, size - offset, &codepoint);
    if (length <= 0) {
      break;
    }
    const bool starts = previous == -1 || utf8proc_grapheme_break_stateful(previous, codepoint, &state);
    if (starts && taken++ == count) {
      break;
    }
    previous = codepoint;
    offset += length;
  }
  return text.substr(0, static_cast<std::size_t>(offset));
}

}  // namespace olto_app::text
