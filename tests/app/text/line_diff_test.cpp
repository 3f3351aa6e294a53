// The side-by-side rows: the table of small cases, line endings, canonical
// equivalence, and the switch to positional pairing past 160,000 cells.

#include "text/line_diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace olto_app::text {
namespace {

using Kind = DiffLine::Kind;
using std::nullopt;

// Builds an expected row. The kind comes second here but last in DiffLine, so the arguments are
// reordered. Ids count from 0 down the rows, while the left and right line numbers count from 1; a
// side without a line has nullopt and an empty text.
DiffLine line(std::size_t id, Kind kind, std::optional<std::size_t> left, std::optional<std::size_t> right,
              std::string leftText, std::string rightText) {
  return DiffLine{id, left, right, std::move(leftText), std::move(rightText), kind};
}

// Lines are joined without a final line feed: a count of 3 with prefix "l" gives "l0\nl1\nl2". The
// tests below rely on the exact count, as it decides which method lineDiff uses.
std::string numberedLines(std::size_t count, const std::string& prefix) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += (i == 0 ? "" : "\n") + prefix + std::to_string(i);
  }
  return text;
}

// The local text is the left side and the agent's the right. A replaced line appears as an added
// row followed by a removed one, not as a changed row: "a\nb\nc" against "a\nx\nc" gives same a,
// added x, removed b, same c. Rows compare whole, so ids, numbers and order count as well as
// texts.
TEST(LineDiff, Table) {
  struct Case {
    const char* name;
    std::string local;
    std::string agent;
    std::vector<DiffLine> rows;
  };
  const Case cases[] = {
      {"both empty", "", "", {}},
      {"insert into empty", "", "a\nb", {line(0, Kind::added, nullopt, 1, "", "a"), line(1, Kind::added, nullopt, 2, "", "b")}},
      {"delete all", "a\nb", "", {line(0, Kind::removed, 1, nullopt, "a", ""), line(1, Kind::removed, 2, nullopt, "b", "")}},
      // A final line feed ends the last line; it starts no empty one.
      {"final line feed", "a\n", "a", {line(0, Kind::same, 1, 1, "a", "a")}},
      {"final line feeds on both sides", "a\nb\n", "a\nc\n",
       {line(0, Kind::same, 1, 1, "a", "a"), line(1, Kind::added, nullopt, 2, "", "c"),
        line(2, Kind::removed, 2, nullopt, "b", "")}},
      {"an empty last line stays", "a\n\n", "a\n", {line(0, Kind::same, 1, 1, "a", "a"), line(1, Kind::removed, 2, nullopt, "", "")}},
      {"change", "a\nb\nc", "a\nx\nc",
       {line(0, Kind::same, 1, 1, "a", "a"), line(1, Kind::added, nullopt, 2, "", "x"),
        line(2, Kind::removed, 2, nullopt, "b", ""), line(3, Kind::same, 3, 3, "c", "c")}},
      {"insert", "a\nc", "a\nb\nc",
       {line(0, Kind::same, 1, 1, "a", "a"), line(1, Kind::added, nullopt, 2, "", "b"), line(2, Kind::same, 2, 3, "c", "c")}},
      {"delete", "a\nb\nc", "a\nc",
       {line(0, Kind::same, 1, 1, "a", "a"), line(1, Kind::removed, 2, nullopt, "b", ""), line(2, Kind::same, 3, 2, "c", "c")}},
      {"equal", "a\nb", "a\nb", {line(0, Kind::same, 1, 1, "a", "a"), line(1, Kind::same, 2, 2, "b", "b")}},
      {"carriage returns stay", "a\r\nb", "a\nb",
       {line(0, Kind::added, nullopt, 1, "", "a"), line(1, Kind::removed, 1, nullopt, "a\r", ""),
        line(2, Kind::same, 2, 2, "b", "b")}},
      // "é" precomposed against "e" and a combining acute: the same text.
      {"canonically equal", "caf\u00e9\nx", "cafe\u0301\nx",
       {line(0, Kind::same, 1, 1, "caf\u00e9", "cafe\u0301"), line(1, Kind::same, 2, 2, "x", "x")}},
      {"invalid UTF-8 equals itself", "\xff\nb", "\xff\nc",
       {line(0, Kind::same, 1, 1, "\xff", "\xff"), line(1, Kind::added, nullopt, 2, "", "c"),
        line(2, Kind::removed, 2, nullopt, "b", "")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lineDiff(c.local, c.agent), c.rows) << c.name;
  }
}

TEST(LineDiff, IdenticalTextsAreAllSame) {
  const std::string text = numberedLines(50, "line ");
  const auto rows = lineDiff(text, text);
  // Stops here on a wrong size, since the loop would pass without checking anything if no rows
  // came back.
  ASSERT_EQ(rows.size(), 50u);
  for (const DiffLine& row : rows) {
    EXPECT_EQ(row.kind, Kind::same);
    EXPECT_EQ(row.leftNumber, row.rightNumber);
  }
}

TEST(LineDiff, AlignsUpToTheCellLimitAndPairsByPositionPastIt) {
  // One line inserted at the top: alignment finds it, position pairing does not.
  const std::string agent = numberedLines(400, "l");
  // Dropping the three characters "l0\n" and adding one line keeps the local text at 400 lines, so
  // 400 x 400 is exactly 160,000 cells, the last size that is aligned. Lines l1 to l399 match one
  // place apart, which makes the 399 same rows; pairing by position would have matched none of
  // them.
  const std::string exactLocal = numberedLines(400, "l").substr(3) + "\nextra";
  const auto exact = lineDiff(exactLocal, agent);
  EXPECT_TRUE(std::ranges::none_of(exact, [](const DiffLine& row) { return row.kind == Kind::changed; }));
  EXPECT_EQ(std::ranges::count(exact, Kind::same, &DiffLine::kind), 399);

  // One more local line makes 401 x 400 = 160,400 cells, past the limit. Row by row, "inserted"
  // meets l0, l0 meets l1 and so on to l398 against l399, so 400 rows are changed. The 401st local
  // line, l399, has no partner and ends as a removed row with id 400.
  const std::string positionalLocal = "inserted\n" + numberedLines(400, "l");
  const auto positional = lineDiff(positionalLocal, agent);
  // Must be an ASSERT, because back() below needs a row to exist.
  ASSERT_EQ(positional.size(), 401u);
  EXPECT_EQ(std::ranges::count(positional, Kind::changed, &DiffLine::kind), 400);
  EXPECT_EQ(positional.back(), line(400, Kind::removed, 401, nullopt, "l399", ""));
}

}  // namespace
}  // namespace olto_app::text
