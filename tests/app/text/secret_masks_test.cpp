// The masks that stand for secrets: fixed for the recovery key and phrase,
// and a bullet per user-perceived character of a credential within limits.

#include "text/secret_masks.hpp"

#include <gtest/gtest.h>

#include <string>

#include "text/graphemes.hpp"

namespace olto_app::text {
namespace {

std::string bullets(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "\u2022";
  return text;
}

TEST(SecretMasks, RecoveryKeyMaskIsFixed) {
  EXPECT_EQ(recoveryKeyMask(), "qlrk-" + bullets(32));
  EXPECT_EQ(graphemeCount(recoveryKeyMask()), 37u);
  EXPECT_EQ(recoveryPhraseMask(),
            bullets(4) + " " + bullets(4) + " " + bullets(4) + " " + bullets(4) + " " + bullets(4) + " " + bullets(4) +
                " (click Show Plaintext to view)");
}

TEST(SecretMasks, CredentialMaskCountsCharactersWithinLimits) {
  const struct {
    std::string credential;
    std::size_t bullets;
  } cases[] = {
      {"", 16},
      {std::string(8, 'a'), 16},
      {std::string(20, 'a'), 20},
      {std::string(50, 'a'), 36},
      // Seventeen characters of more than one code point or byte each.
      {[] {
         std::string text;
         for (int i = 0; i < 17; ++i) text += "e\u0301";
         return text;
       }(),
       17},
      {[] {
         std::string text;
         for (int i = 0; i < 18; ++i) text += "\U0001F469\u200D\U0001F4BB";
         return text;
       }(),
       18},
      {[] {
         std::string text;
         for (int i = 0; i < 19; ++i) text += "\u00FC";
         return text;
       }(),
       19},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(credentialMask(entry.credential), bullets(entry.bullets)) << entry.credential;
  }
}

TEST(Graphemes, CountsUserPerceivedCharacters) {
  EXPECT_EQ(graphemeCount(""), 0u);
  EXPECT_EQ(graphemeCount("abc"), 3u);
  EXPECT_EQ(graphemeCount("e\u0301x"), 2u);
  EXPECT_EQ(graphemeCount("\U0001F1E9\U0001F1EA"), 1u);
  EXPECT_EQ(leadingGraphemes("e\u0301xy", 2), "e\u0301x");
}

}  // namespace
}  // namespace olto_app::text
