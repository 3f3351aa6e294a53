// Handoff records: the tolerant revision readings, the texts that default
// to empty, and the continuation prompt.

#include "records/handoffs.hpp"

#include <gtest/gtest.h>

namespace olto_app::records {
namespace {

using nlohmann::json;

// The keys in extra are laid over a valid record and replace any of the same name. A failed read
// is recorded and an empty record returned, so the caller does not dereference an error.
HandoffRecord handoffWith(const json& extra) {
  json object = {{"handoff_id", "h1"}, {"objective", "ship it"}};
  object.update(extra);
  auto handoff = readHandoffRecord(object);
  EXPECT_TRUE(handoff) << handoff.error();
  return handoff ? *handoff : HandoffRecord{};
}

// The two revisions treat unusable input differently. The base falls back to "0" when it is
// missing or a boolean, while the result stays empty, because an empty result is what marks a
// handoff without one. Numbers become decimal text, so 42 reads as "42".
TEST(HandoffRecord, ReadsRevisionsAsTextOrNumber) {
  EXPECT_EQ(handoffWith(json{{"base_revision", "9"}}).base_revision, "9");
  EXPECT_EQ(handoffWith(json{{"base_revision", 42}}).base_revision, "42");
  EXPECT_EQ(handoffWith(json{{"base_revision", true}}).base_revision, "0");
  EXPECT_EQ(handoffWith(json::object()).base_revision, "0");
  EXPECT_EQ(handoffWith(json{{"result_revision", 12}}).result_revision, "12");
  EXPECT_FALSE(handoffWith(json{{"result_revision", false}}).result_revision);
  EXPECT_FALSE(handoffWith(json{{"result_revision", nullptr}}).result_revision);
}

// The id and the objective are required. A descriptive text such as validation may be null and
// then reads as empty, but a number there fails the record.
TEST(HandoffRecord, RefusesMissingIdentityAndWrongTexts) {
  EXPECT_FALSE(readHandoffRecord(json{{"objective", "o"}}));
  EXPECT_FALSE(readHandoffRecord(json{{"handoff_id", "h"}}));
  EXPECT_FALSE(readHandoffRecord(json{{"handoff_id", "h"}, {"objective", "o"}, {"validation", 1}}));
  EXPECT_EQ(handoffWith(json{{"validation", nullptr}}).validation, "");
}

TEST(HandoffsEnvelope, ReadsTheListWhole) {
  // The record carries only its two required texts plus a list and a time, so the other texts must
  // fill in by themselves.
  const auto envelope = decodeHandoffsEnvelope(
      R"({"type": "handoffs", "data": [{"handoff_id": "h", "objective": "o", "conflicts": [], "created_at": "t"}]})");
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_EQ(envelope->data.front().id(), "h");
  EXPECT_EQ(envelope->data.front().created_at, "t");
  // The type member is not needed, and an empty list is a valid answer. One record without its
  // objective fails the list, and a bare array is refused because the records must sit under data.
  EXPECT_TRUE(decodeHandoffsEnvelope(R"({"data": []})")->data.empty());
  EXPECT_FALSE(decodeHandoffsEnvelope(R"({"data": [{"handoff_id": "h"}]})"));
  EXPECT_FALSE(decodeHandoffsEnvelope("[]"));
}

TEST(HandoffPrompt, NamesTheRevisionAndTheSteps) {
  // Both revisions are set, so the 12 in the expected text shows that the result is preferred to
  // the base.
  const HandoffRecord finished =
      handoffWith(json{{"base_revision", "9"}, {"result_revision", "12"}, {"validation", "tests pass"},
                       {"next_action", "review"}});
  EXPECT_EQ(handoffPrompt(finished),
            "Continue this Olto Drive handoff (rev 12):\n- Objective: ship it\n- Validation: tests pass\n"
            "- Next action: review\n\nStart by calling `workspace_brief` and `memory_recall` via the olto-drive MCP "
            "server.");
  const HandoffRecord open = handoffWith(json{{"base_revision", "9"}});
  // With no result the prompt falls back to base revision 9. Empty texts keep their labelled
  // lines, including the blank after the colon, so the layout stays the same for each handoff.
  EXPECT_EQ(handoffPrompt(open),
            "Continue this Olto Drive handoff (rev 9):\n- Objective: ship it\n- Validation: \n- Next action: \n\n"
            "Start by calling `workspace_brief` and `memory_recall` via the olto-drive MCP server.");
}

}  // namespace
}  // namespace olto_app::records
