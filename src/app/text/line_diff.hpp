#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olto_app::text {

// One row of the side-by-side view: the local line on the left, the
// agent's on the right.
struct DiffLine {
  enum class Kind { same, added, removed, changed };

  std::size_t id = 0;
  std::optional<std::size_t> leftNumber;
  std::optional<std::size_t> rightNumber;
  std::string leftText;
  std::string rightText;
  Kind kind = Kind::same;

  bool operator==(const DiffLine&) const = default;
};

// Above this many table cells (local lines × agent lines) the rows are
// paired by position instead of aligned.
inline constexpr std::size_t kMaxDiffCells = 160'000;

// Lines split at line feeds only (a carriage return stays in its line);
// lines are equal under canonical equivalence. A final line feed ends the
// last line.
std::vector<DiffLine> lineDiff(std::string_view local, std::string_view agent);

}  // namespace olto_app::text
