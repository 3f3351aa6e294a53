/*
 * Holds the wording of the five access levels and turns words into levels. Two lookups exist on
 * purpose: grantProfileFromRawValue() accepts only the exact command-line word, while
 * parseGrantProfile() normalises its input and knows extra spellings. Both report an unmatched
 * word as none, and nameGrantProfile() keeps that word beside the empty result.
 */
#include "records/grant_profile.hpp"

#include <algorithm>

#include "records/ascii_case.hpp"
#include "records/words.hpp"

namespace olto_app::records {

namespace {

struct ProfileTexts {
  AgentGrantProfile profile;
  std::string_view raw;
  std::string_view title;
  std::string_view shortTitle;
  std::string_view summary;
};

// Each enumerator needs a row here, because textsOf() dereferences its match without testing for
// the end of the table.
constexpr std::array<ProfileTexts, 5> profileTexts = {{
    {AgentGrantProfile::readonly, "readonly", "Read-Only", "Read-Only",
     "Read & recall workspace files only; no writes allowed."},
    {AgentGrantProfile::memory, "memory", "Memory Only", "Memory",
     "Read workspace; write only to memory/ and notes/."},
    {AgentGrantProfile::stageOnly, "stage-only", "Stage Only", "Stage Only",
     "Read workspace; stage proposed changes for owner approval."},
    {AgentGrantProfile::agent, "agent", "Agent", "Agent", "Full read/write with protected rule files guarded."},
    {AgentGrantProfile::owner, "owner", "Owner", "Owner",
     "Unrestricted workspace access including rule/instruction files."},
}};

const ProfileTexts& textsOf(AgentGrantProfile profile) {
  return *std::ranges::find(profileTexts, profile, &ProfileTexts::profile);
}

struct Spelling {
  std::string_view word;
  AgentGrantProfile profile;
};

// Words are compared after normalising, so entries must be lower-case and use "-", not "_". A new
// raw word in profileTexts needs an entry here too, or parseGrantProfile() will not know it.
constexpr std::array<Spelling, 8> spellings = {{
    {"readonly", AgentGrantProfile::readonly},
    {"read-only", AgentGrantProfile::readonly},
    {"memory", AgentGrantProfile::memory},
    {"memory-only", AgentGrantProfile::memory},
    {"stage-only", AgentGrantProfile::stageOnly},
    {"stageonly", AgentGrantProfile::stageOnly},
    {"agent", AgentGrantProfile::agent},
    {"owner", AgentGrantProfile::owner},
}};

}  // namespace

// The returned views point at string literals, so callers may keep them.
std::string_view rawValue(AgentGrantProfile profile) { return textsOf(profile).raw; }
std::string_view title(AgentGrantProfile profile) { return textsOf(profile).title; }
std::string_view shortTitle(AgentGrantProfile profile) { return textsOf(profile).shortTitle; }
std::string_view summary(AgentGrantProfile profile) { return textsOf(profile).summary; }

// "readonly" matches, but "read-only" and "Agent" do not.
std::optional<AgentGrantProfile> grantProfileFromRawValue(std::string_view text) {
  const auto found = std::ranges::find(profileTexts, text, &ProfileTexts::raw);
  return found == profileTexts.end() ? std::nullopt : std::optional(found->profile);
}

std::optional<AgentGrantProfile> parseGrantProfile(std::string_view text) {
  // " Stage_Only " becomes "stage_only" here and "stage-only" after the replacement, which the
  // table maps to stageOnly.
  std::string word = lowercaseAscii(trimmed(text));
  std::ranges::replace(word, '_', '-');
  const auto found = std::ranges::find(spellings, std::string_view(word), &Spelling::word);
  return found == spellings.end() ? std::nullopt : std::optional(found->profile);
}

// raw keeps the text exactly as given, without trimming, so an unknown word can still be shown or
// compared.
NamedGrantProfile nameGrantProfile(std::string_view raw) {
  return NamedGrantProfile{std::string(raw), parseGrantProfile(raw)};
}

}  // namespace olto_app::records
