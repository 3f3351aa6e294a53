// Grant profile words: the tolerant spellings, and words outside the table
// read as unknown rather than as the wider agent profile.

#include "records/grant_profile.hpp"

#include <gtest/gtest.h>

namespace olto_app::records {
namespace {

// An empty expected value means the word is not recognised.
struct ProfileCase {
  std::string text;
  std::optional<AgentGrantProfile> expected;
};

TEST(GrantProfile, ParsesTheTableAndNeverGuessesAgent) {
  // Outer white space is trimmed, case is ignored, and a hyphen, an underscore or no separator can
  // join the two words. A space between them is not accepted, so "read only" is unknown, as are
  // blank text and "admin".
  const std::vector<ProfileCase> cases = {
      {"readonly", AgentGrantProfile::readonly},
      {"read_only", AgentGrantProfile::readonly},
      {"Read-Only", AgentGrantProfile::readonly},
      {"readonly ", AgentGrantProfile::readonly},
      {" memory\n", AgentGrantProfile::memory},
      {"memory_only", AgentGrantProfile::memory},
      {"stageonly", AgentGrantProfile::stageOnly},
      {"STAGE_ONLY", AgentGrantProfile::stageOnly},
      {"agent", AgentGrantProfile::agent},
      {"owner", AgentGrantProfile::owner},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"admin", std::nullopt},
      {"read only", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    // The quotes in the message make leading and trailing blanks visible when a case fails.
    EXPECT_EQ(parseGrantProfile(text), expected) << '"' << text << '"';
  }
}

TEST(GrantProfile, AnUnknownWordIsKeptAndMarkedUnknown) {
  // The raw word stays beside the empty profile, so a caller can show what was sent without
  // granting anything for it.
  const NamedGrantProfile named = nameGrantProfile("superuser");
  EXPECT_FALSE(named.profile);
  EXPECT_EQ(named.raw, "superuser");
  EXPECT_TRUE(nameGrantProfile("readonly ").profile);
}

TEST(GrantProfile, RawValuesRoundTripExactlyAndTitlesFollowTheTable) {
  // Every listed profile must survive both the exact and the tolerant parser, so a new profile
  // needs its raw value known to both.
  for (const AgentGrantProfile profile : allGrantProfiles) {
    EXPECT_EQ(grantProfileFromRawValue(rawValue(profile)), profile);
    EXPECT_EQ(parseGrantProfile(rawValue(profile)), profile);
  }
  // The exact lookup does not fold case; loose spellings belong to parseGrantProfile().
  EXPECT_EQ(grantProfileFromRawValue("Owner"), std::nullopt);
  EXPECT_EQ(rawValue(AgentGrantProfile::stageOnly), "stage-only");
  EXPECT_EQ(title(AgentGrantProfile::memory), "Memory Only");
  EXPECT_EQ(shortTitle(AgentGrantProfile::memory), "Memory");
  EXPECT_EQ(shortTitle(AgentGrantProfile::readonly), "Read-Only");
  EXPECT_EQ(summary(AgentGrantProfile::owner), "Unrestricted workspace access including rule/instruction files.");
}

}  // namespace
}  // namespace olto_app::records
