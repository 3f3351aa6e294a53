/*
 * Checks the reading of time texts and Unix seconds, and the phrases that relate them to a given
 * moment. The present is always passed in, as a time point or a clock returning a fixed one, so
 * results do not depend on when the tests run.
 */
#include "text/relative_time.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace olto_app::text {
namespace {

using namespace std::chrono;

// Takes a UTC date and time. The date is not checked, so callers must give one that exists.
TimePoint at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  return TimePoint{sys_days{year{y} / month{m} / day{d}}} + hours{hh} + minutes{mm} + seconds{ss};
}

TEST(InternetTime, ReadsZonesAndFractions) {
  EXPECT_EQ(parseInternetTime("2025-03-04T10:20:30Z", Fraction::absent), at(2025, 3, 4, 10, 20, 30));
  // The offset is subtracted to reach UTC: 10:20:30+01:00 is 09:20:30, and -02:30 moves the time
  // forward to 12:50:30.
  EXPECT_EQ(parseInternetTime("2025-03-04T10:20:30+01:00", Fraction::absent),
            at(2025, 3, 4, 9, 20, 30));
  EXPECT_EQ(parseInternetTime("2025-03-04T10:20:30-02:30", Fraction::absent),
            at(2025, 3, 4, 12, 50, 30));
  // Nine fraction digits, down to the nanosecond, are the longest accepted here; the next test
  // refuses ten.
  EXPECT_EQ(parseInternetTime("2025-03-04T10:20:30.123456789Z", Fraction::required),
            at(2025, 3, 4, 10, 20, 30) + nanoseconds{123456789});
  EXPECT_EQ(parseInternetTime("2025-03-04T10:20:30.5Z", Fraction::required),
            at(2025, 3, 4, 10, 20, 30) + milliseconds{500});
}

TEST(InternetTime, RefusesWhatIsNotAnInternetTime) {
  for (const char* text : {"", "2025-03-04", "2025-03-04T10:20:30", "2025-02-30T10:20:30Z",
                           "2025-03-04T24:20:30Z", "2025-03-04T10:20:30.Z",
                           "2025-03-04T10:20:30.1234567891Z", "2025-03-04T10:20:30Zjunk",
                           "2025-03-04 10:20:30Z"}) {
    // Trying both modes shows that the text itself is refused, whichever fraction rule applies.
    EXPECT_FALSE(parseInternetTime(text, Fraction::absent)) << text;
    EXPECT_FALSE(parseInternetTime(text, Fraction::required)) << text;
  }
  // Both texts are valid times, refused only because the mode is strict: absent forbids a fraction
  // and required demands one.
  EXPECT_FALSE(parseInternetTime("2025-03-04T10:20:30.5Z", Fraction::absent));
  EXPECT_FALSE(parseInternetTime("2025-03-04T10:20:30Z", Fraction::required));
}

// Units are cut, not rounded: 36 hours is one whole day and reads "yesterday", not "2 days ago". A
// single day, week, month or year has its own wording, while a single second or minute is still
// counted.
TEST(RelativePhrase, NamesTheLargestWholeUnit) {
  const TimePoint now = at(2025, 3, 4, 12, 0, 0);
  const struct {
    TimePoint moment;
    const char* phrase;
  } cases[] = {
      {now, "now"},
      {now + milliseconds{400}, "now"},
      {now - seconds{5}, "5 seconds ago"},
      {now + seconds{1}, "in 1 second"},
      {now - minutes{1}, "1 minute ago"},
      {now + hours{2}, "in 2 hours"},
      {now - hours{36}, "yesterday"},
      {now + hours{24}, "tomorrow"},
      {now - days{3}, "3 days ago"},
      {now - days{8}, "last week"},
      {now + days{15}, "in 2 weeks"},
      {now - days{40}, "last month"},
      {now - days{100}, "3 months ago"},
      {now - days{400}, "last year"},
      {now + days{800}, "in 2 years"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relativePhrase(c.moment, now), c.phrase);
  }
}

TEST(RelativeISO8601, ReadsTheThreeForms) {
  const Clock now = [] { return at(2025, 3, 4, 12, 20, 30); };
  // The moment lies two hours and half a second back; the half second is dropped.
  EXPECT_EQ(relativeISO8601("2025-03-04T10:20:29.5Z", now), "2 hours ago");
  EXPECT_EQ(relativeISO8601("2025-03-04T11:20:30+01:00", now), "2 hours ago");
  // Without a zone the wall-clock time is read as UTC.
  EXPECT_EQ(relativeISO8601("2025-03-04T10:20:30", now), "2 hours ago");
  // Only the third reading takes it, and drops the offset after the seconds.
  EXPECT_EQ(relativeISO8601("2025-03-04T10:20:30+0200", now), "2 hours ago");
  EXPECT_EQ(relativeISO8601("2025-03-03T12:20:30Z", now), "yesterday");
}

// The given text itself comes back, so a screen still has something to show. The last case has the
// right shape, but there is no month 13.
TEST(RelativeISO8601, GivesBackWhatIsNoDate) {
  const Clock now = [] { return at(2025, 3, 4, 12, 0, 0); };
  EXPECT_EQ(relativeISO8601("", now), "");
  EXPECT_EQ(relativeISO8601("soon", now), "soon");
  EXPECT_EQ(relativeISO8601("2025-13-04T10:20:30Z", now), "2025-13-04T10:20:30Z");
}

// Zero is a real moment, the start of 1970, while negative and non-finite values give no phrase.
// The upper bound falls between 9.2e9 and 9.3e9 seconds; a signed 64-bit count of nanoseconds ends
// at about 9.22e9. Rounding 0.9999 up to a full second would give "in 1 second" instead of "now".
TEST(RelativeUnixTime, ReadsSecondsToTheMillisecondAndRefusesWhatNoDateIs) {
  const TimePoint now = at(2025, 3, 4, 12, 0, 0);
  const double nowSeconds = static_cast<double>(duration_cast<seconds>(now.time_since_epoch()).count());
  const struct {
    double seconds;
    std::optional<std::string> phrase;
  } cases[] = {
      {nowSeconds - 300, "5 minutes ago"},
      // The fraction is cut to the millisecond, never rounded up.
      {nowSeconds - 1.0005, "1 second ago"},
      {nowSeconds + 0.9999, "now"},
      {0, "55 years ago"},
      {9.2e9, "in 236 years"},
      {9.3e9, std::nullopt},
      {-1, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {18446744073709551615.0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relativeUnixTime(c.seconds, now), c.phrase) << c.seconds;
  }
}

}  // namespace
}  // namespace olto_app::text
