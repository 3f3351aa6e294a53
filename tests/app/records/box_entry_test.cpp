// The box registry's records: the tolerance of each field, the two list
// shapes, the active box, and the one-box replies.

#include "records/box_entry.hpp"

#include <gtest/gtest.h>

namespace olto_app::records {
namespace {

using nlohmann::json;

// Holds just the four keys that the reader insists on, so a test can add or spoil one field and
// know what caused the result. For "a" the name is "Box a" and the paths are "/w/a" and "/m/a".
json box(std::string id) {
  return json{{"id", id}, {"name", "Box " + id}, {"workspace_path", "/w/" + id}, {"mount_path", "/m/" + id}};
}

TEST(BoxEntry, TheSmallestEntryTakesItsDefaults) {
  const auto entry = readBoxEntry(box("a"));
  ASSERT_TRUE(entry) << entry.error();
  // No slug was sent, so the id takes its place.
  EXPECT_EQ(entry->slug, "a");
  EXPECT_FALSE(entry->mounted);
  EXPECT_FALSE(entry->workspace_exists);
  EXPECT_FALSE(entry->active);
  // The optional members stay empty instead of false or zero, which lets a caller tell "not
  // reported" from a reported value.
  EXPECT_FALSE(entry->starter_files_seeded.has_value());
  EXPECT_FALSE(entry->revision.has_value());
  EXPECT_FALSE(entry->displayTemplateName().has_value());
  EXPECT_FALSE(entry->resolvedGrantProfile().has_value());
}

// One key set to one value on top of a valid box; reads says whether the whole entry still
// decodes.
struct ToleranceCase {
  const char* key;
  json value;
  bool reads;
};

TEST(BoxEntry, OnlyRevisionAndCreationTimeTolerateAWrongType) {
  // A wrong type in revision or created_at costs only that field, while in the other known fields
  // it fails the entry. That covers null for a name, 1 for a flag, and a tool list that is text or
  // holds a number. The last two rows pass because the reader ignores keys it does not use,
  // whatever their type.
  const std::vector<ToleranceCase> cases = {
      {"revision", "x1", true},        {"revision", true, true},       {"revision", 1.5, true},
      {"created_at", true, true},      {"created_at", 1.5, true},      {"created_at", json::array(), true},
      {"id", 7, false},                {"name", nullptr, false},       {"workspace_path", nullptr, false},
      {"mount_path", 1, false},        {"slug", 1, false},             {"mounted", 1, false},
      {"active", "true", false},       {"mcp_tools", "a,b", false},    {"mcp_tools", json{1}, false},
      {"total_mcp_tools", 2.5, false}, {"starter_files_seeded", 0, false}, {"grant_profile", 3, false},
      {"unknown_key", 3, true},        {"default_profile", 3, true},
  };
  for (const auto& [key, value, reads] : cases) {
    // Each case starts from a fresh valid box, so an earlier bad value cannot decide a later
    // result.
    json document = box("a");
    document[key] = value;
    EXPECT_EQ(readBoxEntry(document).has_value(), reads) << key << " = " << value.dump();
  }
}

// An empty expected value means the revision is dropped, not that the entry fails.
struct RevisionCase {
  json value;
  std::optional<std::uint64_t> expected;
};

TEST(BoxEntry, ReadsRevisionsFromNumbersAndDecimalText) {
  // Text may carry a plus sign but must otherwise be all digits. The upper bound is the largest
  // unsigned 64-bit value, 18446744073709551615, which reads as a number; one more, sent as text,
  // is dropped instead of wrapping round to 0.
  const std::vector<RevisionCase> cases = {
      {42, 42},          {"42", 42},       {"+42", 42},           {"", std::nullopt},
      {"4a", std::nullopt}, {-1, std::nullopt}, {1.5, std::nullopt}, {json(18446744073709551615ULL), 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    json document = box("a");
    document["revision"] = value;
    const auto entry = readBoxEntry(document);
    // The entry itself must decode even where the revision is unusable, so one odd revision does
    // not hide the box.
    ASSERT_TRUE(entry) << value.dump();
    EXPECT_EQ(entry->revision, expected) << value.dump();
  }
}

TEST(BoxEntry, CreationTimeAcceptsTextAndWholeNumbers) {
  json document = box("a");
  // A whole number is kept as its decimal text and is not turned into a date, so callers must
  // expect both forms in this field.
  document["created_at"] = 1700000000;
  EXPECT_EQ(readBoxEntry(document)->created_at, "1700000000");
  document["created_at"] = "2026-12-17T00:00:00Z";
  EXPECT_EQ(readBoxEntry(document)->created_at, "2026-12-17T00:00:00Z");
  document["created_at"] = true;
  EXPECT_FALSE(readBoxEntry(document)->created_at.has_value());
}

TEST(BoxEntry, DisplayTemplateNameFallsBackToTheIdAsWords) {
  BoxEntry entry;
  entry.template_id = "research-readonly";
  // An empty name counts as no name, which is what lets the id be used.
  entry.template_name = "";
  EXPECT_EQ(entry.displayTemplateName(), "Research Readonly");
  // Hyphens and underscores both split words, and each word gets one capital with the rest in
  // lower case: "CODE_python" becomes "Code", "Python".
  entry.template_id = "CODE_python";
  EXPECT_EQ(entry.displayTemplateName(), "Code Python");
  entry.template_name = "My Box";
  EXPECT_EQ(entry.displayTemplateName(), "My Box");
}

// There are two levels of absence: no result at all when the profile text is empty, and a result
// whose inner profile is empty when the text is there but not recognised. Callers have to check
// both.
TEST(BoxEntry, AnUnknownGrantProfileStaysUnknown) {
  BoxEntry entry;
  entry.grant_profile = "readonly ";
  EXPECT_EQ(entry.resolvedGrantProfile()->profile, AgentGrantProfile::readonly);
  entry.grant_profile = "root";
  ASSERT_TRUE(entry.resolvedGrantProfile());
  EXPECT_FALSE(entry.resolvedGrantProfile()->profile);
  entry.grant_profile = "";
  EXPECT_FALSE(entry.resolvedGrantProfile());
}

TEST(BoxesEnvelope, WrappedAndFlatListsReadAlike) {
  const json boxes = json::array({box("a"), box("b")});
  // The wrapper and the flat form carry the same list, so after resolved() a caller need not know
  // which one arrived.
  const auto wrapped = readBoxesEnvelope(json{{"ok", true}, {"data", {{"active_box_id", "b"}, {"boxes", boxes}}}});
  const auto flat = readBoxesEnvelope(json{{"active_box_id", "b"}, {"boxes", boxes}});
  ASSERT_TRUE(wrapped && flat);
  EXPECT_EQ(wrapped->resolved().boxes, flat->resolved().boxes);
  EXPECT_EQ(wrapped->resolved().activeBoxId(), "b");
  EXPECT_EQ(flat->resolved().activeBoxId(), "b");

  // Without a data member the list may be missing and reads as empty, and the active id is still
  // kept even though ok is false.
  const auto noBoxes = readBoxesEnvelope(json{{"ok", false}, {"active_box_id", "x"}});
  ASSERT_TRUE(noBoxes);
  EXPECT_TRUE(noBoxes->resolved().boxes.empty());
  EXPECT_EQ(noBoxes->resolved().activeBoxId(), "x");
}

TEST(BoxesEnvelope, ActiveBoxFallsBackToTheFlaggedBox) {
  json second = box("b");
  second["active"] = true;
  // With no active_box_id in the reply, the box whose own active flag is set supplies the id; if
  // no box is flagged, there is no active box.
  EXPECT_EQ(readBoxesEnvelope(json{{"boxes", {box("a"), second}}})->resolved().activeBoxId(), "b");
  EXPECT_FALSE(readBoxesEnvelope(json{{"boxes", {box("a")}}})->resolved().activeBoxId());
}

// A box that cannot be read is not skipped, since a shortened list would look complete to the
// caller.
TEST(BoxesEnvelope, OneBrokenBoxFailsTheList) {
  json broken = box("b");
  broken.erase("mount_path");
  EXPECT_FALSE(readBoxesEnvelope(json{{"data", {{"boxes", {box("a"), broken}}}}}));
  // Once data is present its boxes list is required, unlike in the flat form, where leaving it out
  // gives an empty list.
  EXPECT_FALSE(readBoxesEnvelope(json{{"data", {{"active_box_id", "a"}}}}));
  EXPECT_FALSE(readBoxesEnvelope(json{{"ok", "yes"}}));
}

TEST(BoxReply, ReadsTheEnvelopeTheBareRecordOrNothing) {
  EXPECT_EQ(decodeBoxReply(json{{"ok", true}, {"data", box("a")}}.dump())->id, "a");
  EXPECT_EQ(decodeBoxReply(box("b").dump())->id, "b");
  EXPECT_FALSE(decodeBoxReply("not json"));
  // A success flag alone carries no box, so it is an error instead of a record filled with
  // defaults.
  EXPECT_FALSE(decodeBoxReply(R"({"ok": true})"));
}

}  // namespace
}  // namespace olto_app::records
