/*
 * Compares two texts line by line and builds the rows of a side-by-side view. Both texts are first
 * cut into views of the caller's memory. If the product of the two line counts is small enough,
 * the lines are numbered so that equal ones share a number, and a longest-common-subsequence table
 * over those numbers aligns them. Otherwise the lines are paired by index, with no table. Rows
 * hold copies of the line text, so the result may outlive both inputs.
 */
#include "text/line_diff.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>

#include <utf8proc.h>

namespace olto_app::text {

namespace {

// The views point into text, which must outlive them. Empty text has no lines, "\n" has one empty
// line, and "a\n\nb" has three: "a", "" and "b".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty()) {
    return lines;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    // A final line feed ends the last line rather than starting an empty one.
    if (start == text.size()) {
      return lines;
    }
  }
}

bool isAscii(std::string_view line) {
  return std::ranges::all_of(line, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The NFC form of a line; ASCII is already in it.
std::string normalized(std::string_view line) {
  if (isAscii(line)) {
    return std::string(line);
  }
  // utf8proc_NFC allocates its result with malloc and returns null on failure, hence the std::free
  // deleter and the null test below. It reads up to a terminating zero, which a string_view
  // doesn't promise, so the line is copied into a std::string that lives until the call is over.
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> composed(
      utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(std::string(line).c_str())), &std::free);
  // Invalid UTF-8 has no normal form; it equals only itself byte for byte.
  return composed ? std::string(reinterpret_cast<const char*>(composed.get())) : std::string(line);
}

// Each line as a small number: equal numbers for canonically equal lines,
// so the table compares integers.
struct Numbered {
  std::vector<std::uint32_t> local;
  std::vector<std::uint32_t> agent;
};

// One map serves both sides, so a number means the same line in either list. Local lines a, b and
// agent lines b, c become 0, 1 and 1, 2.
Numbered numberLines(const std::vector<std::string_view>& local, const std::vector<std::string_view>& agent) {
  std::unordered_map<std::string, std::uint32_t> numbers;
  const auto number = [&numbers](std::string_view line) {
    // The size is taken before the insertion, so a new line gets the next unused number, while a
    // line seen before keeps the one it has.
    return numbers.try_emplace(normalized(line), static_cast<std::uint32_t>(numbers.size())).first->second;
  };
  Numbered numbered;
  numbered.local.reserve(local.size());
  numbered.agent.reserve(agent.size());
  for (const auto line : local) numbered.local.push_back(number(line));
  for (const auto line : agent) numbered.agent.push_back(number(line));
  return numbered;
}

// Gives the same verdict as comparing two numbers from numberLines, but without a map, and
// normalizes only when the bytes differ and at least one line isn't ASCII.
bool sameLine(std::string_view local, std::string_view agent) {
  if (local == agent) {
    return true;
  }
  // Normalizing leaves ASCII as it is, so two ASCII lines with different bytes can't become equal.
  // An "é" stored as one code point and one stored as "e" plus a combining accent go on to the
  // full comparison.
  if (isAscii(local) && isAscii(agent)) {
    return false;
  }
  return normalized(local) == normalized(agent);
}

// The indexes count from 0 and the shown numbers from 1. A side without an index keeps its number
// unset and its text empty.
DiffLine row(std::size_t id, DiffLine::Kind kind, const std::vector<std::string_view>& local, std::optional<std::size_t> i,
             const std::vector<std::string_view>& agent, std::optional<std::size_t> j) {
  DiffLine line;
  line.id = id;
  line.kind = kind;
  if (i) {
    line.leftNumber = *i + 1;
    line.leftText = std::string(local[*i]);
  }
  if (j) {
    line.rightNumber = *j + 1;
    line.rightText = std::string(agent[*j]);
  }
  return line;
}

// Fills the table from the ends of both texts, then walks it forward from the start. With local a,
// b and agent b, c, skipping a keeps a common length of 1 and skipping b leaves 0, so the rows are
// a removed, b same, c added. A replaced line appears as an added and a removed row; the kind
// changed isn't used here.
std::vector<DiffLine> alignedRows(const std::vector<std::string_view>& local, const std::vector<std::string_view>& agent,
                                  const Numbered& numbered) {
  const std::size_t rows = local.size();
  const std::size_t columns = agent.size();
  const std::size_t width = columns + 1;
  // table[i * width + j]: the longest common subsequence of local[i..] and agent[j..].
  std::vector<std::uint32_t> table((rows + 1) * width, 0);
  // Each cell reads the row below and the cell to its right, so both loops run backwards. The
  // extra last row and column stay 0, standing for a side with no lines left.
  for (std::size_t i = rows; i-- > 0;) {
    for (std::size_t j = columns; j-- > 0;) {
      table[i * width + j] = numbered.local[i] == numbered.agent[j]
                                 ? table[(i + 1) * width + j + 1] + 1
                                 : std::max(table[(i + 1) * width + j], table[i * width + j + 1]);
    }
  }
  std::vector<DiffLine> result;
  std::size_t i = 0;
  std::size_t j = 0;
  // Each pass adds one row and advances i, j or both, so the loop ends. The id is the row's index
  // in the result.
  while (i < rows || j < columns) {
    const std::size_t id = result.size();
    if (i < rows && j < columns && numbered.local[i] == numbered.agent[j]) {
      result.push_back(row(id, DiffLine::Kind::same, local, i++, agent, j++));
    } else if (j == columns) {
      // The agent's lines have run out. This case comes before the table comparison because j + 1
      // would step past the end of the table row.
      result.push_back(row(id, DiffLine::Kind::removed, local, i++, agent, std::nullopt));
    } else if (i == rows || table[i * width + j + 1] >= table[(i + 1) * width + j]) {
      // On a tie the agent's line comes first, directly before the line it replaces.
      result.push_back(row(id, DiffLine::Kind::added, local, std::nullopt, agent, j++));
    } else {
      result.push_back(row(id, DiffLine::Kind::removed, local, i++, agent, std::nullopt));
    }
  }
  return result;
}

// Line k of one side meets line k of the other, so a single line inserted at the top can turn all
// the rows after it into changed ones. The longer side's surplus lines become removed (local) or
// added (agent) rows.
std::vector<DiffLine> positionalRows(const std::vector<std::string_view>& local,
                                     const std::vector<std::string_view>& agent) {
  const std::size_t count = std::max(local.size(), agent.size());
  std::vector<DiffLine> result;
  result.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const bool left = k < local.size();
    const bool right = k < agent.size();
    const DiffLine::Kind kind = left && right ? (sameLine(local[k], agent[k]) ? DiffLine::Kind::same
                                                                                        : DiffLine::Kind::changed)
                                : left        ? DiffLine::Kind::removed
                                              : DiffLine::Kind::added;
    result.push_back(row(k, kind, local, left ? std::optional(k) : std::nullopt, agent,
                         right ? std::optional(k) : std::nullopt));
  }
  return result;
}

}  // namespace

std::vector<DiffLine> lineDiff(std::string_view local, std::string_view agent) {
  const auto localLines = splitLines(local);
  const auto agentLines = splitLines(agent);
  // 400 by 400 lines make exactly 160,000 cells and are still aligned; 401 by 400 are not. An
  // empty side makes the product 0, so the other side is then aligned whatever its length, with a
  // table only one cell wide or high.
  if (localLines.size() * agentLines.size() <= kMaxDiffCells) {
    return alignedRows(localLines, agentLines, numberLines(localLines, agentLines));
  }
  return positionalRows(localLines, agentLines);
}

}  // namespace olto_app::text
