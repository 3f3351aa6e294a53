// The tier an agent card seeds and applies, and what its buttons read.

#include "records/agent_tiers.hpp"

#include <gtest/gtest.h>

namespace olto_app::records {
namespace {

using P = AgentGrantProfile;

// Runs tables of agent entries through seededTier() and agentCardState(). Rows get their entry
// from agent(), which marks it as detected and fills in what the tables do not vary. The first
// table settles which tier is seeded from the stored profile, the user's choice and the category;
// the second settles the tier, button and state line a card shows.
AgentEntry agent(std::optional<std::string> profile, bool connected, std::string category = "cli") {
  AgentEntry entry;
  entry.id = "a";
  entry.name = "A";
  entry.category = std::move(category);
  entry.profile = std::move(profile);
  entry.connected = connected;
  entry.detected = true;
  return entry;
}

TEST(AgentTiers, SeedingTakesTheKnownProfileElseTheChoiceElseTheCategoryDefault) {
  // A known profile wins even over a choice: "Read_Only" with owner chosen seeds readonly. Case,
  // underscores and outer spaces do not count. Without a profile the choice is taken, else the
  // category's default, memory for "Desktop" and agent for "cli". An empty string is not the same
  // as no profile: it is treated like an unknown word and skips the category default.
  const struct {
    std::optional<std::string> profile;
    std::string category;
    std::optional<P> chosen;
    std::optional<P> seeded;
  } cases[] = {
      {"Read_Only", "cli", P::owner, P::readonly},
      {"STAGEONLY", "cli", std::nullopt, P::stageOnly},
      {"memory_only", "cli", std::nullopt, P::memory},
      {" owner ", "cli", std::nullopt, P::owner},
      {std::nullopt, "Desktop", std::nullopt, P::memory},
      {std::nullopt, "cli", std::nullopt, P::agent},
      {std::nullopt, "cli", P::readonly, P::readonly},
      // A word this app does not know seeds nothing: no silent agent grant.
      {"admin", "cli", std::nullopt, std::nullopt},
      {"", "cli", std::nullopt, std::nullopt},
      {"admin", "cli", P::memory, P::memory},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(seededTier(agent(c.profile, true, c.category), c.chosen), c.seeded)
        << c.profile.value_or("(none)") << " " << c.category;
  }
}

TEST(AgentTiers, CardStates) {
  // Here the choice wins over the stored profile, unlike in seededTier(). With "read_only" stored
  // and owner chosen, the effective tier is owner and the button becomes a primary "Update", while
  // the state line still names the Read-Only grant in force. When both agree the button is a plain
  // "Re-apply".
  const struct {
    std::optional<std::string> profile;
    bool connected;
    std::optional<P> chosen;
    std::optional<P> effective;
    const char* action;
    bool primary;
    const char* state;
  } cases[] = {
      {"read_only", true, P::readonly, P::readonly, "Re-apply", false, "Connected · Read-Only"},
      {"read_only", true, P::owner, P::owner, "Update", true, "Connected · Read-Only"},
      {std::nullopt, true, std::nullopt, P::agent, "Update", true, "Connected · Agent"},
      {std::nullopt, false, std::nullopt, P::agent, "Connect", true, "Detected"},
      {"stage-only", true, std::nullopt, P::stageOnly, "Re-apply", false, "Connected · Stage Only"},
      // Unknown or empty: no tier to apply until the user picks one.
      {"admin", true, std::nullopt, std::nullopt, "Re-apply", false, "Connected · Unknown grant"},
      {"", true, std::nullopt, std::nullopt, "Re-apply", false, "Connected · Unknown grant"},
      {"admin", true, P::memory, P::memory, "Update", true, "Connected · Unknown grant"},
  };
  for (const auto& c : cases) {
    const AgentCardState state = agentCardState(agent(c.profile, c.connected), c.chosen);
    const std::string label = c.profile.value_or("(none)");
    EXPECT_EQ(state.effective, c.effective) << label;
    EXPECT_EQ(state.actionTitle, c.action) << label;
    EXPECT_EQ(state.actionPrimary, c.primary) << label;
    EXPECT_EQ(state.stateTitle, c.state) << label;
  }
  // agent() sets detected, so it is cleared by hand here. The category default still applies to an
  // agent that is not installed.
  AgentEntry missing = agent(std::nullopt, false, "desktop");
  missing.detected = false;
  EXPECT_EQ(agentCardState(missing, std::nullopt).stateTitle, "Not installed");
  EXPECT_EQ(agentCardState(missing, std::nullopt).effective, P::memory);
}

}  // namespace
}  // namespace olto_app::records
