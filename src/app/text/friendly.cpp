#include "text/friendly.hpp"

#include <array>
#include <vector>

#include <utf8proc.h>

#include "text/graphemes.hpp"
#include "text/platform_texts.hpp"

namespace olto_app::text {

namespace {

// What the program puts before a message: the display prefix of every error
// kind, the wire code of every kind (folded into messages by the daemon
// client) and the argument parser's "error: ".
constexpr std::array<std::string_view, 14> kErrorPrefixes = {
    "error: ",
    "invalid request: ",
    "permission denied: ",
    "not found: ",
    "conflict: ",
    "integrity check failed: ",
    "workspace is unavailable: ",
    "internal error: ",
    "invalid_request: ",
    "permission_denied: ",
    "not_found: ",
    "integrity_error: ",
    "unavailable: ",
    "internal_error: ",
};

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isTrimmed(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isTrimmed(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// Lines split at line feeds; a carriage return before a line feed keeps the
// pair together as one character, as the platform counts them.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      if (i > start) {
        lines.push_back(text.substr(start, i - start));
      }
      start = i + 1;
    }
  }
  if (start < text.size()) {
    lines.push_back(text.substr(start));
  }
  return lines;
}

// The argument parser's usage errors end with a hint line; the line that
// names the fault begins "error:".
std::string_view chosenLine(std::string_view text) {
  const std::vector<std::string_view> lines = nonEmptyLines(text);
  if (lines.empty()) {
    return {};
  }
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->starts_with("error:")) {
      return *line;
    }
  }
  return lines.back();
}

std::string_view withoutErrorPrefixes(std::string_view line) {
  bool stripped = true;
  while (stripped) {
    stripped = false;
    for (std::string_view prefix : kErrorPrefixes) {
      if (line.starts_with(prefix)) {
        line.remove_prefix(prefix.size());
        stripped = true;
      } else if (line == prefix.substr(0, prefix.size() - 1)) {
        // A bare prefix whose blank the trimming took.
        return {};
      }
    }
  }
  return line;
}

}  // namespace

std::string capitalizedFirst(std::string_view text) {
  const std::string_view first = leadingGraphemes(text, 1);
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(first.data());
  const auto size = static_cast<utf8proc_ssize_t>(first.size());
  std::string result;
  utf8proc_ssize_t offset = 0;
  while (offset < size) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t length = utf8proc_iterate(bytes + offset, size - offset, &codepoint);
    std::array<utf8proc_uint8_t, 4> encoded{};
    const utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_toupper(codepoint), encoded.data());
    result.append(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(written));
    offset += length;
  }
  result.append(text.substr(first.size()));
  return result;
}

std::string friendly(std::string_view errorText) {
  const std::string_view line = chosenLine(trimmed(errorText));
  if (line.find("not authorized") != std::string_view::npos ||
      line.find("authorization required") != std::string_view::npos) {
    return std::string(platformText("This Mac needs to be unlocked for the workspace"));
  }
  const std::string_view message = withoutErrorPrefixes(line);
  if (message.empty()) {
    return "Something went wrong";
  }
  return capitalizedFirst(message);
}

}  // namespace olto_app::text
