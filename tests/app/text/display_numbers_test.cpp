/*
 * Pins the text forms of byte sizes and counts through tables of exact strings. The grouping rules
 * are passed in by each test, so the results do not depend on the machine's locale.
 */
#include "text/display_numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace olto_app::text {
namespace {

TEST(ByteText, UnitsAndPrecision) {
  // Plain bytes lose their fraction toward zero, so -5.7 reads -5. The unit is chosen before
  // rounding: 1048575 is just under 1024 KB and reads "1024 KB", not "1.0 MB". PB is the last
  // unit, so larger values only grow in digits.
  const struct {
    double bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1023.9, "1023 B"},
      {-5.7, "-5 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {99.94 * 1024, "99.9 KB"},
      // Below 100 before rounding: one decimal, which may read 100.0.
      {99.95 * 1024 + 0.01, "100.0 KB"},
      {100 * 1024, "100 KB"},
      {102400, "100 KB"},
      {1048575, "1024 KB"},
      {1048576, "1.0 MB"},
      {1073741824, "1.0 GB"},
      {1024.0 * 1024 * 1024 * 1024 * 1024, "1.0 PB"},
      {2048.0 * 1024 * 1024 * 1024 * 1024 * 1024, "2048 PB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(byteText(c.bytes), c.text) << c.bytes;
  }
}

TEST(ByteText, ValuesWithoutAnIntegerFormReadAsZero) {
  EXPECT_EQ(byteText(std::numeric_limits<double>::quiet_NaN()), "0 B");
  EXPECT_EQ(byteText(-std::numeric_limits<double>::infinity()), "0 B");
  EXPECT_EQ(byteText(-1e30), "0 B");
}

TEST(CountText, GroupsByTheGivenRules) {
  // Each byte of the second member is a group size counted from the right, and the last one
  // repeats: "\3\2" turns 123456789 into 12,34,56,789.
  const NumberGrouping english{",", "\3\3"};
  const NumberGrouping german{".", "\3"};
  const NumberGrouping indian{",", "\3\2"};
  const NumberGrouping french{"\u202f", "\3"};
  EXPECT_EQ(countText(0, english), "0");
  EXPECT_EQ(countText(999, english), "999");
  EXPECT_EQ(countText(1234567, english), "1,234,567");
  EXPECT_EQ(countText(1234567, german), "1.234.567");
  EXPECT_EQ(countText(-1234567, german), "-1.234.567");
  EXPECT_EQ(countText(123456789, indian), "12,34,56,789");
  EXPECT_EQ(countText(1234567, french), "1\u202f234\u202f567");
  EXPECT_EQ(countText(1234567, NumberGrouping{}), "1234567");
}

TEST(CountText, RoundsHalfToEven) {
  const NumberGrouping none{};
  EXPECT_EQ(countText(2.5, none), "2");
  EXPECT_EQ(countText(3.5, none), "4");
  EXPECT_EQ(countText(2.6, none), "3");
  // A negative value that rounds to zero must lose its sign.
  EXPECT_EQ(countText(-0.4, none), "0");
}

TEST(CountText, FallsBackToTheIntegerPart) {
  EXPECT_EQ(countText(std::numeric_limits<double>::quiet_NaN(), NumberGrouping{}), "0");
}

}  // namespace
}  // namespace olto_app::text
