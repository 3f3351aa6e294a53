// The overview reader: the smallest document, the tolerant counters, and
// the members whose wrong type fails the whole overview.

#include "records/overview.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace olto_app::records {
namespace {

using nlohmann::json;

// Carries only the members that the reader needs, and each call returns a new document that a test
// may change freely. One disk figure is whole and the other a fraction, since both are read as
// floating point.
json minimalOverview() {
  return json::parse(R"({
    "cloud": {}, "account": {"signed_in": false}, "authorized": true, "workspace_exists": true,
    "disk": {"total_bytes": 100, "available_bytes": 40.5},
    "mount": {"destination": "/home/a/OltoDrive", "exists": false, "native": false, "linked": false}
  })");
}

TEST(OverviewReader, ReadsTheSmallestDocument) {
  const auto overview = readOverview(minimalOverview());
  ASSERT_TRUE(overview) << overview.error();
  // The cloud object is empty, so its three flags come from the defaults: an unreported connection
  // counts as none.
  EXPECT_FALSE(overview->cloud.configured);
  EXPECT_FALSE(overview->cloud.connected);
  EXPECT_FALSE(overview->cloud.credentials_saved);
  EXPECT_FALSE(overview->conflicts.has_value());
  // Members that were not sent stay empty instead of false, which keeps "not reported" apart from
  // "not ready".
  EXPECT_FALSE(overview->mount.native_ready.has_value());
  EXPECT_FALSE(overview->workspace.has_value());
  EXPECT_EQ(overview->disk.total_bytes, 100.0);
}

// Null reads like a missing key. An empty list means that conflicts were looked up and none were
// found, so merging the two states would report an unknown as a clean result.
TEST(OverviewReader, TellsAnAbsentConflictListFromAnEmptyOne) {
  json document = minimalOverview();
  document["conflicts"] = nullptr;
  EXPECT_FALSE(readOverview(document)->conflicts.has_value());
  document["conflicts"] = json::array();
  EXPECT_TRUE(readOverview(document)->conflicts.has_value());
  EXPECT_TRUE(readOverview(document)->conflicts->empty());
}

// An empty expected value means that the counter is dropped while the overview still reads.
struct CounterCase {
  json value;
  std::optional<std::uint64_t> expected;
};

TEST(OverviewReader, ReadsTolerantCountersOrLeavesThemEmpty) {
  // Text may have a sign and leading zeros, so "0042" is 42, and a minus is accepted only in front
  // of zero. Blanks, fractions and a lone sign are not. The limit is 18446744073709551615. The
  // JSON number one above it is parsed as floating point, so it is dropped like 42.0 and not
  // rounded back into range.
  const std::vector<CounterCase> cases = {
      {42, 42},
      {"42", 42},
      {"+42", 42},
      {"0042", 42},
      {"-0", 0},
      {"-000", 0},
      {"18446744073709551615", 18446744073709551615ULL},
      {json::parse("18446744073709551615"), 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {json::parse("18446744073709551616"), std::nullopt},
      {42.0, std::nullopt},
      {"42.0", std::nullopt},
      {"-1", std::nullopt},
      {-1, std::nullopt},
      {"", std::nullopt},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"4a", std::nullopt},
      {"+", std::nullopt},
      {true, std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const CounterCase& counter : cases) {
    json document = minimalOverview();
    // The same value goes into three counters in two sections, so a counter moved to a stricter
    // reader would show up here.
    document["cloud"]["snapshot"] = {{"head_revision", counter.value}};
    document["hosted"] = {{"remote_revision", counter.value}, {"last_sync_at", counter.value}};
    const auto overview = readOverview(document);
    // This is the point of the tolerance: an unusable counter must not cost the user the rest of
    // the overview.
    ASSERT_TRUE(overview) << counter.value.dump() << ": " << overview.error();
    EXPECT_EQ(overview->cloud.snapshot->head_revision, counter.expected) << counter.value.dump();
    EXPECT_EQ(overview->hosted->remote_revision, counter.expected) << counter.value.dump();
    EXPECT_EQ(overview->hosted->last_sync_at, counter.expected) << counter.value.dump();
  }
}

// Says what is wrong, where to put it in the minimal document, and the value to place there.
struct BrokenCase {
  const char* what;
  json::json_pointer pointer;
  json value;
};

TEST(OverviewReader, FailsAsAWholeOnAnyMemberOfTheWrongType) {
  // Members that look alike follow different rules. The pending count must be a whole number,
  // though the hosted revision beside it also takes text. The workspace's head revision must be
  // text, though the cloud snapshot's takes a number. In the conflict list, the second record
  // gives its actor as plain text, which this reader refuses although the conflict detail reader
  // accepts it; the first record only shows that one good neighbour does not help.
  const std::vector<BrokenCase> cases = {
      {"a pending count as text", json::json_pointer("/hosted/pending_offline_commits"), "3"},
      {"a pending count as a fraction", json::json_pointer("/hosted/pending_offline_commits"), 3.5},
      {"a head revision as a number",
       json::json_pointer("/workspace"),
       {{"root", "/w"}, {"head_revision", 4}, {"revision_count", "4"}, {"key_provider", "0600-file"}}},
      {"text in a byte count", json::json_pointer("/disk/total_bytes"), "100"},
      {"text in a speed figure",
       json::json_pointer("/speed"),
       {{"write_mb_per_second", "1"}, {"read_mb_per_second", 1}, {"small_files_per_second", 1}, {"measured_at", 1}}},
      {"a speed record without its time",
       json::json_pointer("/speed"),
       {{"write_mb_per_second", 1}, {"read_mb_per_second", 1}, {"small_files_per_second", 1}}},
      {"a mount without native", json::json_pointer("/mount"), {{"destination", "/d"}, {"exists", true}, {"linked", false}}},
      {"a flag as text", json::json_pointer("/authorized"), "true"},
      {"a count as text", json::json_pointer("/staged_count"), "1"},
      {"one broken conflict",
       json::json_pointer("/conflicts"),
       json::array({{{"conflict_id", "c1"}, {"reason", "r"}, {"created_at", "t"}},
                    {{"conflict_id", "c2"}, {"actor", "agent"}, {"reason", "r"}, {"created_at", "t"}}})},
      {"a missing account", json::json_pointer("/account"), nullptr},
  };
  for (const BrokenCase& broken : cases) {
    json document = minimalOverview();
    // Assigning through a JSON pointer creates the parents that are missing, so
    // "/hosted/pending_offline_commits" yields a hosted object with that one key, and nothing else
    // in it can cause the failure.
    document[broken.pointer] = broken.value;
    EXPECT_FALSE(readOverview(document)) << broken.what;
  }
}

TEST(OverviewReader, AcceptsIntegersInFloatingPointMembersAndIgnoresUnknownKeys) {
  json document = minimalOverview();
  // Whole numbers are valid for floating-point members, so files sent as 2 reads as 2.0. Extra
  // keys are skipped at both levels, which lets the sender add members without breaking this
  // reader.
  document["usage"] = {{"storage_bytes", 10}, {"files", 2}, {"extra", "x"}};
  document["speed"] = {{"write_mb_per_second", 1}, {"read_mb_per_second", 2.5}, {"small_files_per_second", 3},
                       {"measured_at", 1700000000}, {"path", "/x"}};
  document["unknown"] = {{"nested", true}};
  const auto overview = readOverview(document);
  ASSERT_TRUE(overview) << overview.error();
  EXPECT_EQ(overview->usage->files, 2.0);
  EXPECT_EQ(overview->speed->measured_at, 1700000000.0);
}

TEST(OverviewReader, NamesKeyCustody) {
  WorkspaceStatus status;
  status.key_provider = "0600-file";
  EXPECT_EQ(status.keyCustodyDisplayName(), "Owner-only key file (0600)");
  status.key_provider = "passphrase-argon2id";
  EXPECT_EQ(status.keyCustodyDisplayName(), "Passphrase (Argon2id)");
  // The keychain provider keeps its record in the desktop's keyring here.
  status.key_provider = "macos-keychain";
  EXPECT_EQ(status.keyCustodyDisplayName(), "Secret Service keyring");
  // The provider is compared with exact case. A word that does not match is shown as it was sent,
  // so a new provider appears under its raw name instead of a wrong one.
  status.key_provider = "0600-FILE";
  EXPECT_EQ(status.keyCustodyDisplayName(), "0600-FILE");
}

TEST(ConflictRecord, DerivesItsDisplayValues) {
  // The actor object is there but its name is empty, which must give the generic "Agent" and not a
  // blank label.
  const auto conflict = readConflict(json::parse(
      R"({"conflict_id": "c1", "actor": {"actor": ""}, "reason": "protected instruction paths require the instruct grant", "created_at": "t"})"));
  ASSERT_TRUE(conflict) << conflict.error();
  EXPECT_TRUE(conflict->isInstructionGuardrail());
  EXPECT_EQ(conflict->actorDisplayName(), "Agent");
  const auto plain =
      readConflict(json::parse(R"({"conflict_id": "c2", "actor": {"actor": "codex"}, "reason": "stale base", "created_at": "t"})"));
  EXPECT_FALSE(plain->isInstructionGuardrail());
  EXPECT_EQ(plain->actorDisplayName(), "codex");
}

// Only the planner's refusal texts ask for approval; a clash whose text
// happens to hold "rule" or "protected" stays an ordinary conflict.
TEST(ConflictRecord, IsAGuardrailOnlyForThePlannersRefusals) {
  // The changed-binding texts quote file paths, so "rule" and "protected" can come from a name
  // such as docs/rules.md or .cursor/protected.md. Both refusals end in "the instruct grant". The
  // last two rows show that neither a capitalised RULE nor a bare reason code is enough.
  const std::pair<const char*, bool> cases[] = {
      {"protected instruction paths require the instruct grant", true},
      {"replacing an instruction ancestor requires the instruct grant", true},
      {"touched binding docs/rules.md changed since base revision", false},
      {"declared read dependency .cursor/protected.md changed", false},
      {"Edits a protected RULE file", false},
      {"stale_exact_head", false},
  };
  for (const auto& [reason, guardrail] : cases) {
    // In order: the id, no actor, the reason under test and the time; only the reason may affect
    // the answer.
    const Conflict conflict{"c", std::nullopt, reason, "t"};
    EXPECT_EQ(conflict.isInstructionGuardrail(), guardrail) << reason;
  }
}

// Text that does not parse and valid JSON whose root is an array both come back as errors. The
// last line shows that the minimal document also reads when it arrives as text.
TEST(OverviewReader, RefusesOutputThatIsNotOneObject) {
  EXPECT_FALSE(decodeOverview("not json"));
  EXPECT_FALSE(decodeOverview("[1, 2]"));
  EXPECT_TRUE(decodeOverview(minimalOverview().dump()));
}

}  // namespace
}  // namespace olto_app::records
