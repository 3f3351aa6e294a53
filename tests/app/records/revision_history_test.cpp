// The log's revisions: the envelope, both actor forms, the strict entry
// fields, and the badges and summaries the activity list shows.

#include "records/revision_history.hpp"
#include "text/relative_time.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace olto_app::records {
namespace {

using nlohmann::json;

// Lays the extra members over a minimal revision, replacing those with the same key, so a caller
// can also swap the timestamp. The object is dumped and read back through the real envelope
// reader, so each test that uses it covers decoding too. If the reading fails, the expectation is
// recorded and an empty Revision is returned, which lets the test go on without dereferencing an
// error.
Revision revisionWith(const json& extra) {
  json object = {{"sequence", "5"}, {"timestamp", "2026-12-16T10:00:00.123456789Z"}};
  object.update(extra);
  auto revision = decodeHistoryEnvelope(json{{"type", "revisions"}, {"data", json::array({object})}}.dump());
  EXPECT_TRUE(revision) << revision.error();
  return revision ? revision->data.front() : Revision{};
}

TEST(HistoryEnvelope, ReadsOnlyTheWrappedList) {
  const auto empty = decodeHistoryEnvelope(R"({"type": "revisions", "data": []})");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->data.empty());
  // An absent list is refused, while the empty list above is a valid history with no revisions.
  EXPECT_FALSE(decodeHistoryEnvelope(R"({"type": "revisions"})"));
  EXPECT_FALSE(decodeHistoryEnvelope("[]"));
  EXPECT_FALSE(decodeHistoryEnvelope(R"({"data": [{"sequence": 5, "timestamp": "t"}]})"));
}

TEST(HistoryEnvelope, ReadsAWholeLogRevision) {
  const auto history = decodeHistoryEnvelope(R"({"type": "revisions", "data": [{
    "sequence": "12", "hash": "h", "parent_hash": "p", "tree_hash": "t", "timestamp": "2026-12-16T10:00:00.5Z",
    "operation_id": "o", "actor": {"actor": "codex-cli", "session": "s", "task": null, "summary": "tidy"},
    "changes": [{"operation": "write", "after": {"path": "a.txt", "node_id": "n", "version": "v", "node_version": "x",
                 "kind": "file", "mode": 420, "length": "3", "content_id": "c", "file_version": "f"}}]}]})");
  ASSERT_TRUE(history) << history.error();
  const Revision& revision = history->data.front();
  EXPECT_EQ(revision.id(), "12");
  EXPECT_EQ(revision.actor->session, "s");
  // A null task reads the same as a missing one, while the session beside it is kept.
  EXPECT_FALSE(revision.actor->task);
  const EntryRef& after = *revision.changes->front().after;
  // JSON has no octal numbers, so the mode arrives as decimal 420, which is 6*64 + 4*8 + 4, or
  // 0644.
  EXPECT_EQ(after.mode, 0644u);
  EXPECT_EQ(after.length, "3");
  // A path named by a change comes before the actor's own summary, so "tidy" is not shown here.
  EXPECT_EQ(revision.summary(), "a.txt");
}

TEST(HistoryEnvelope, RefusesWrongTypesAnywhere) {
  // Each entry is laid over the same small revision and carries one bad value. The last two modes
  // lie just outside the unsigned 32-bit range: -1 is below it, and 4294967296 is 2^32, one more
  // than the largest value.
  const json broken[] = {
      {{"actor", 7}},
      {{"changes", {{{"after", {{"length", 3}}}}}}},
      {{"changes", {{{"before", {{"mode", "644"}}}}}}},
      {{"changes", {{{"after", {{"mode", -1}}}}}}},
      {{"changes", {{{"after", {{"mode", 4294967296}}}}}}},
      {{"changes", json::object()}},
  };
  for (const json& extra : broken) {
    json object = {{"sequence", "5"}, {"timestamp", "t"}};
    object.update(extra);
    EXPECT_FALSE(decodeHistoryEnvelope(json{{"data", json::array({object})}}.dump())) << extra.dump();
  }
}

// The feed keeps a few changes of each revision but checks all of them: a
// broken change far down still fails the whole load.
TEST(HistoryListing, KeepsTheFirstChangesAndChecksTheRest) {
  // The six paths are same.txt, same.txt, f2, f3, f4 and f5. The repeat at the start shows that
  // the summary counts distinct paths and not changes.
  json changes = json::array();
  for (int i = 0; i < 6; ++i) {
    changes.push_back({{"operation", "write"}, {"after", {{"path", i < 2 ? "same.txt" : "f" + std::to_string(i)}}}});
  }
  const json log = {{"type", "revisions"},
                    {"data", json::array({{{"sequence", "8"}, {"timestamp", "t"}, {"changes", changes}},
                                          {{"sequence", "7"}, {"timestamp", "t"}}})}};
  // The limit of 3 keeps same.txt, same.txt and f2, while changeCount still reports all six. The
  // indented dump also makes the reader pass over whitespace between the members.
  const auto listed = readHistoryListing(log.dump(2), 3);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 2u);
  const ListedRevision& first = listed->front();
  EXPECT_EQ(first.changeCount, 6u);
  ASSERT_EQ(first.revision.changes->size(), 3u);
  EXPECT_EQ(first.revision.changes->back().displayPath(), "f2");
  EXPECT_EQ(first.summary, "same.txt and f2");
  EXPECT_EQ(listed->back().changeCount, 0u);
  // A revision without a changes member keeps that absence instead of gaining an empty list, yet
  // its count is 0 and it still gets a summary.
  EXPECT_FALSE(listed->back().revision.changes);
  EXPECT_EQ(listed->back().summary, "No file changes");

  // The third argument names a sequence whose changes are kept whole, so revision 8 comes back
  // with six changes despite the limit of 3.
  const auto whole = readHistoryListing(log.dump(), 3, "8");
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->front().revision.changes->size(), 6u);

  // Index 5 is the last change, past the three that are kept. Its length becomes a number where
  // the reader wants text, and that alone fails the listing.
  json broken = log;
  broken["data"][0]["changes"][5]["after"]["length"] = 12;
  EXPECT_FALSE(readHistoryListing(broken.dump(), 3));
  // Anything but whitespace after the closing brace is an error, even when the document before it
  // is whole.
  EXPECT_FALSE(readHistoryListing(log.dump() + "]", 3));
  // A truncated output fails; a whole empty one reads.
  EXPECT_FALSE(readHistoryListing(R"({"data": [])", 3));
  EXPECT_TRUE(readHistoryListing(R"({"data": []})", 3));
}

// Read where it is, the output ends at its length whatever the bytes after
// it hold, even bytes that would complete it.
TEST(HistoryListing, ReadsInPlaceUpToItsEnd) {
  const std::string whole = R"({"data": [{"sequence": "4", "timestamp": "t"}]})";
  // Drops the final "]}", so that the "]}" placed after the output in the cases below would make
  // it whole again if the reader ran past its end.
  const std::string cut = whole.substr(0, whole.size() - 2);
  const struct {
    std::string output;
    std::string after;
    bool reads;
  } cases[] = {
      {whole, "", true},
      {whole, "]}]}", true},
      {whole, "{\"data\": [", true},
      {cut, "]}", false},
      {cut, "]}                ", false},
      {"", "{\"data\": []}", false},
  };
  for (const auto& each : cases) {
    std::string buffer = each.output + each.after;
    // The buffer must hold kReadPadding bytes beyond the output. The resize fills them with spaces
    // after the chosen trailing bytes, or cuts those bytes if they are longer than the padding.
    buffer.resize(each.output.size() + kReadPadding, ' ');
    // The view covers the output alone, though the buffer goes on behind it. The parser is a
    // temporary that is gone after this statement, so the listing has to stand without it.
    const auto listed = ListingParser().read(std::string_view(buffer.data(), each.output.size()), 3);
    EXPECT_EQ(bool(listed), each.reads) << each.output << " then " << each.after;
    if (listed) {
      EXPECT_EQ(listed->front().revision.sequence, "4");
    }
  }
}

// A parser warmed with an earlier listing, or with anything, reads each new
// output as a fresh one does: a larger one, and a broken one, which never
// yields the earlier listing.
TEST(HistoryListing, AWarmedParserReadsAsAFreshOne) {
  // Numbers run from the given count down to 1, with one change each, so listings of different
  // lengths differ in size and in their first revision but share the same last one.
  const auto listingOf = [](int revisions) {
    json data = json::array();
    for (int i = revisions; i > 0; --i) {
      data.push_back({{"sequence", std::to_string(i)}, {"timestamp", "t"},
                      {"changes", {{{"operation", "write"}, {"after", {{"path", "f" + std::to_string(i)}}}}}}});
    }
    return json{{"type", "revisions"}, {"data", data}}.dump(2);
  };
  // Widens the text with spaces to at least the room asked for, then adds the padding that a read
  // in place needs. A room of 0 adds the padding alone.
  const auto padded = [](std::string text, std::size_t room) {
    text.resize(std::max(room, text.size()) + kReadPadding, ' ');
    return text;
  };
  const std::string earlier = listingOf(3);
  // The three warm-ups are the earlier listing with a quarter more room, the same listing at its
  // exact size, and a broken start of a document. The last shows that a failed warm-up leaves the
  // parser usable.
  const std::string warmUps[] = {padded(earlier, earlier.size() * 5 / 4), padded(earlier, 0), padded("{\"data\": [", 0)};
  // These cover the same size as the warm-up, a smaller listing, a much larger one, one cut off
  // after 60 characters, and valid JSON of the wrong shape.
  const std::string outputs[] = {listingOf(3), listingOf(2), listingOf(40), listingOf(3).substr(0, 60), "[]"};
  for (const std::string& warmUp : warmUps) {
    for (const std::string& output : outputs) {
      // A new parser for each pair keeps the result of one read from depending on an output tried
      // before it.
      ListingParser parser;
      // The view must leave out the padding that padded() added at the end, but it keeps any
      // spaces that came from the extra room.
      parser.warmUp(std::string_view(warmUp.data(), warmUp.size() - kReadPadding));
      const std::string buffer = padded(output, 0);
      const auto warmed = parser.read(std::string_view(buffer.data(), output.size()), 3);
      const auto fresh = readHistoryListing(output, 3);
      // Whether the read succeeded is compared first, because a broken output has no listing to
      // look into. It must fail on the warmed parser just as it does on the fresh one.
      ASSERT_EQ(bool(warmed), bool(fresh)) << output;
      if (fresh) {
        ASSERT_EQ(warmed->size(), fresh->size());
        EXPECT_EQ(warmed->back().summary, fresh->back().summary);
      }
    }
  }
}

// A key given twice counts with its last value, null counting as absent.
TEST(HistoryListing, ALaterKeyWins) {
  // The first sequence is a number and the second is text. The reading succeeds with "4", so the
  // value that is overridden does not fail the load, and the later null clears the actor given
  // before it.
  const auto listed = readHistoryListing(
      R"({"data": [{"sequence": 1, "sequence": "4", "timestamp": "t", "actor": "a", "actor": null}]})", 3);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->front().revision.sequence, "4");
  EXPECT_FALSE(listed->front().revision.actor);
}

// The agent's mode carries no set-id or sticky bits into what the app shows
// or applies.
TEST(EntryRef, KeepsOnlyThePermissionBits) {
  // In octal, 04755 is the set-user-id bit 04000 on top of 0755, and 01777 is the sticky bit 01000
  // on top of 0777. Only the low nine bits are kept, and the extra ones are dropped without an
  // error.
  const auto entry = readEntryRef(json{{"mode", 04755}});
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->mode, 0755u);
  EXPECT_EQ(readEntryRef(json{{"mode", 01777}})->mode, 0777u);
}

TEST(RevisionActor, ReadsATextOrAnObject) {
  const auto bare = readRevisionActor(json("codex-cli"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->actor, "codex-cli");
  EXPECT_FALSE(bare->session || bare->task || bare->summary);
  // An object without an actor name still reads and gets the name "local". A null name is treated
  // the same way, and the other members beside it are kept.
  EXPECT_EQ(readRevisionActor(json::object())->actor, "local");
  const auto nullActor = readRevisionActor(json{{"actor", nullptr}, {"summary", "did it"}});
  EXPECT_EQ(nullActor->actor, "local");
  EXPECT_EQ(nullActor->summary, "did it");
  // Only text and objects are accepted, and a member of the wrong type fails the whole actor
  // instead of being left out.
  EXPECT_FALSE(readRevisionActor(json(3)));
  EXPECT_FALSE(readRevisionActor(json::array()));
  EXPECT_FALSE(readRevisionActor(json{{"session", 1}}));
}

TEST(Revision, WithoutActorOrChanges) {
  const Revision revision = revisionWith(json::object());
  EXPECT_FALSE(revision.actor);
  EXPECT_FALSE(revision.changes);
  // The default name comes from the accessors. The actor member itself stays empty, so code can
  // still tell a missing actor from one named "local".
  EXPECT_EQ(revision.actorName(), "local");
  EXPECT_EQ(revision.actorBadge(), "Local");
  EXPECT_EQ(revision.summary(), "No file changes");
}

TEST(RevisionNumber, IsWholeUnsignedDecimal) {
  // One leading plus is allowed, but no minus, space or trailing character. The largest value is
  // 2^64 - 1, and the next number up gives no value instead of wrapping round to 0.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"7", 7},          {"+7", 7},         {"0", 0},           {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt}, {"18446744073709551616", std::nullopt},
      {"7a", std::nullopt}, {" 7", std::nullopt}, {"++7", std::nullopt},
  };
  for (const auto& [sequence, number] : cases) {
    EXPECT_EQ(revisionNumber(sequence), number) << sequence;
  }
}

TEST(Revision, Badges) {
  // A vm prefix in any letter case gives "VM" and the first eight characters after the colon, so
  // Build-Runner-42 becomes Build-Ru. They are counted as characters and not bytes: eight é take
  // sixteen bytes in UTF-8. Known agent names match in any case and also inside a longer name.
  // Other actors show the part before the first colon, or the whole text when there is none, as
  // with ":::".
  const std::pair<std::string, std::string> cases[] = {
      {"vm:Build-Runner-42", "VM Build-Ru"},
      {"VM:", "VM"},
      {"vm:éééééééééé", "VM éééééééé"},
      {"local-owner", "Local"},
      {"local", "Local"},
      {"Claude-Code/session", "Claude Code"},
      {"claude", "Claude"},
      {"my-cursor-agent", "Cursor"},
      {"codex-cli", "Codex"},
      {"Windsurf", "Windsurf"},
      {"agent:alpha:beta", "agent"},
      {":::", ":::"},
      // Only the owner's exact names get the owner's badge.
      {"evil-local", "evil-local"},
      {"LOCAL", "LOCAL"},
      {"owner", "owner"},
      {"local-owner-impostor", "local-owner-impostor"},
      {"x:local", "x"},
  };
  for (const auto& [actor, badge] : cases) {
    const Revision revision = revisionWith(json{{"actor", actor}});
    EXPECT_EQ(revision.actorBadge(), badge) << actor;
  }
  // The owner check follows the same exact names as the "Local" badge, so a name that merely
  // contains "local" does not pass.
  EXPECT_TRUE(isOwnerActor("local-owner"));
  EXPECT_TRUE(isOwnerActor("local"));
  EXPECT_FALSE(isOwnerActor("evil-local"));
  EXPECT_FALSE(isOwnerActor("owner"));
}

TEST(Revision, SummaryNamesTheFirstTwoDistinctPaths) {
  // Paths come from after, from before, or from the change itself. The third change repeats a.txt
  // and adds nothing, and c.txt is a third distinct path, so the summary leaves it out.
  const json changes = json::array({
      {{"after", {{"path", "a.txt"}}}},
      {{"before", {{"path", "b.txt"}}}},
      {{"path", "a.txt"}},
      {{"path", "c.txt"}},
  });
  EXPECT_EQ(revisionWith(json{{"changes", changes}}).summary(), "a.txt and b.txt");
  // With no path to name, the actor's summary is used, even when it is an empty text. Only a
  // missing summary leads to "No file changes".
  const json pathless = json::array({{{"operation", "write"}}});
  EXPECT_EQ(revisionWith(json{{"changes", pathless}, {"actor", {{"summary", "s"}}}}).summary(), "s");
  EXPECT_EQ(revisionWith(json{{"changes", pathless}, {"actor", {{"summary", ""}}}}).summary(), "");
  EXPECT_EQ(revisionWith(json{{"changes", pathless}}).summary(), "No file changes");
}

// `log` prints nine fraction digits; other producers fewer or none.
TEST(Revision, TimesWithZeroToNineFractionDigits) {
  using namespace std::chrono;
  // The fixed clock makes the result independent of the day the test runs. From 08:59:59 to noon
  // is three hours and one second, and a fraction takes off less than a second, so every stamp
  // stays just over three hours old.
  const text::TimePoint noon = text::TimePoint(sys_days(2026y / December / 16)) + 12h;
  const auto clock = [noon] { return noon; };
  for (int digits = 0; digits <= 9; ++digits) {
    const std::string stamp = "2026-12-16T08:59:59" + (digits == 0 ? std::string() : "." + std::string(digits, '7')) + "Z";
    const Revision revision = revisionWith(json{{"timestamp", stamp}});
    EXPECT_EQ(text::relativeISO8601(revision.timestamp, clock), "3 hours ago") << stamp;
  }
  // A tenth digit is accepted as well, and text that is not a time comes back unchanged.
  EXPECT_EQ(text::relativeISO8601("2026-12-16T08:59:59.1234567891Z", clock), "3 hours ago");
  EXPECT_EQ(text::relativeISO8601("not a time", clock), "not a time");
}

TEST(ChangeRecord, PathAndBadge) {
  struct Case {
    json change;
    std::optional<std::string> path;
    std::string badge;
  };
  // The path is taken from after, then before, then the change itself. A known operation sets the
  // badge in any letter case. With a missing or unknown one, the sides decide: after alone is add,
  // both are edit, and before alone is del. An after without a path, as in the Write_Upload case,
  // lets the change's own path through.
  const Case cases[] = {
      {{{"operation", "move"}, {"before", {{"path", "old/x"}}}, {"after", {{"path", "new/x"}}}}, "new/x", "move"},
      {{{"operation", "frobnicate"}, {"after", {{"path", "a"}}}}, "a", "add"},
      {{{"before", {{"path", "a"}}}, {"after", {{"path", "b"}}}}, "b", "edit"},
      {{{"before", {{"path", "a"}}}}, "a", "del"},
      {{{"operation", "Write_Upload"}, {"after", json::object()}, {"path", "p"}}, "p", "write"},
      {{{"operation", "create_dir"}}, std::nullopt, "mkdir"},
      {{{"operation", "symlink"}}, std::nullopt, "link"},
      {{{"operation", "DELETE"}}, std::nullopt, "delete"},
  };
  for (const Case& c : cases) {
    const Revision revision = revisionWith(json{{"changes", json::array({c.change})}});
    const ChangeRecord& change = revision.changes->front();
    EXPECT_EQ(change.displayPath(), c.path) << c.change.dump();
    EXPECT_EQ(change.operationBadge(), c.badge) << c.change.dump();
  }
}

}  // namespace
}  // namespace olto_app::records
