#include "text/friendly.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "text/graphemes.hpp"

namespace olto_app::text {

namespace {

// Removed from the start of a display line, in this order, each as often as
// the line begins with it: the display texts of the kinds a user can do
// nothing with and the wire codes the daemon client folds into messages.
// The other kinds' texts ("not found: ", "conflict: ") say what went wrong.
constexpr std::array<std::string_view, 5> kErrorPrefixes = {
    "workspace is unavailable: ", "permission_denied: ", "permission denied: ", "invalid request: ", "unavailable: ",
};

constexpr std::string_view kParserPrefix = "error: ";

// Each error kind's wire code and display text. The daemon client folds the
// code in before the text ("not_found: not found: x"): the code is dropped
// there, so that the kind's own text is what stays.
struct KindTexts {
  std::string_view code;
  std::string_view display;
};
constexpr std::array<KindTexts, 7> kKinds = {{
    {"invalid_request: ", "invalid request: "},
    {"permission_denied: ", "permission denied: "},
    {"not_found: ", "not found: "},
    {"conflict: ", "conflict: "},
    {"integrity_error: ", "integrity check failed: "},
    {"unavailable: ", "workspace is unavailable: "},
    {"internal_error: ", "internal error: "},
}};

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

// Only the leading run of kind texts and codes is looked at: the message
// after it is the user's (a path may hold anything).
std::string withoutFoldedCodes(std::string_view line) {
  std::string result;
  for (;;) {
    const auto kind = std::ranges::find_if(kKinds, [&](const KindTexts& k) {
      return line.starts_with(k.code) || line.starts_with(k.display);
    });
    if (kind == kKinds.end()) {
      break;
    }
    // A code that is itself a removed prefix is left to its turn there, so
    // that the kind text it uncovers stays, as with any other prefix.
    const bool folded = kind->code != kind->display && line.starts_with(kind->code) &&
                        line.substr(kind->code.size()).starts_with(kind->display) &&
                        std::ranges::find(kErrorPrefixes, kind->code) == kErrorPrefixes.end();
    const std::string_view taken = line.starts_with(kind->code) ? kind->code : kind->display;
    if (!folded) {
      result.append(taken);
    }
    line.remove_prefix(taken.size());
  }
  result.append(line);
  return result;
}

std::string_view withoutErrorPrefixes(std::string_view line) {
  for (std::string_view prefix : kErrorPrefixes) {
    while (line.starts_with(prefix)) {
      line.remove_prefix(prefix.size());
    }
  }
  return line;
}

}  // namespace

std::string capitalizedFirst(std::string_view text) {
  const std::string_view first = leadingGraphemes(text, 1);
  // Full case mapping, as the root locale has it: one character may become
  // several ("ß" → "SS").
  icu::UnicodeString upper = icu::UnicodeString::fromUTF8(icu::StringPiece(first.data(), static_cast<int32_t>(first.size())));
  upper.toUpper(icu::Locale::getRoot());
  std::string result;
  upper.toUTF8String(result);
  result.append(text.substr(first.size()));
  return result;
}

std::string friendly(std::string_view errorText) {
  const std::string_view line = chosenLine(trimmed(errorText));
  if (line.find("not authorized") != std::string_view::npos ||
      line.find("authorization required") != std::string_view::npos) {
    return "This computer needs to be unlocked for the workspace";
  }
  // The argument parser's "error: " goes first, as the kinds' prefixes do.
  std::string_view parsed = line;
  if (parsed.starts_with(kParserPrefix)) {
    parsed.remove_prefix(kParserPrefix.size());
  }
  const std::string unfolded = withoutFoldedCodes(parsed);
  const std::string_view message = withoutErrorPrefixes(unfolded);
  if (message.empty()) {
    return "Something went wrong";
  }
  return capitalizedFirst(message);
}

}  // namespace olto_app::text
