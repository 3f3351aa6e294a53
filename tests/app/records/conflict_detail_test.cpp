// Conflict detail records: both actor forms, candidate operations with
// strict Base64 content, their badges and paths, and the decisions.

#include "records/conflict_detail.hpp"

#include <gtest/gtest.h>

#include <string>

namespace olto_app::records {
namespace {

using nlohmann::json;
using Content = ConflictCandidateOp::Content;
using Kind = ConflictCandidateOp::Kind;

// A failed read is recorded with EXPECT because ASSERT returns without a value and so cannot be
// used in a function that returns one. The empty operation handed back then keeps the caller from
// dereferencing an error.
ConflictCandidateOp opFrom(const json& object) {
  auto op = readConflictCandidateOp(object);
  EXPECT_TRUE(op) << op.error();
  return op ? *op : ConflictCandidateOp{};
}

// The actor may be plain text or an object with an actor member, and both end up as the same
// record; the session beside it does not get in the way.
TEST(ConflictDetail, ReadsBothActorForms) {
  const json base = {{"conflict_id", "c1"}, {"reason", "stale_exact_head"}, {"created_at", "t"}};
  json bare = base;
  bare["actor"] = "default-agent";
  json object = base;
  object["actor"] = {{"actor", "default-agent"}, {"session", "s"}};
  EXPECT_EQ(readConflictInspectDetail(bare)->actor->actor, "default-agent");
  EXPECT_EQ(readConflictInspectDetail(object)->actor->actor, "default-agent");
  json numbered = base;
  // The base revision must be text in this record, so the number 4 fails the whole detail instead
  // of being converted.
  numbered["base_revision"] = 4;
  EXPECT_FALSE(readConflictInspectDetail(numbered));
  const auto envelope = readConflictDetailEnvelope(json{{"type", "conflict"}, {"data", base}});
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_EQ(envelope->data.conflict_id, "c1");
  // The envelope needs its data member. A bare detail is refused here, unlike the replies
  // elsewhere that accept both shapes.
  EXPECT_FALSE(readConflictDetailEnvelope(base));
}

TEST(ConflictDetail, ReadsTheCandidateInOrder) {
  // The candidate's own mode is a word while an operation's mode is a number of permission bits,
  // so the two keys share a name but not a type.
  const auto detail = readConflictInspectDetail(json::parse(R"({
    "conflict_id": "c", "reason": "r", "created_at": "t", "pinned": true,
    "candidate": {"base_revision": "3", "mode": "exact_head", "operations": [
      {"op": "write", "path": "a.md", "bytes": "aGk=", "mode": 420},
      {"op": "move", "from": "x", "to": "y"}]}})"));
  ASSERT_TRUE(detail) << detail.error();
  const auto& operations = *detail->candidate->operations;
  ASSERT_EQ(operations.size(), 2u);
  EXPECT_EQ(operations[0].decodedUTF8(), "hi");
  // JSON has no octal numbers, so the mode arrives in decimal: 420 is 6*64 + 4*8 + 4, which is
  // 0644.
  EXPECT_EQ(operations[0].mode, 0644u);
  EXPECT_EQ(operations[1].displayPath(), "x → y");
  // An op that is not text fails the operation, and with it the whole detail, so a partial
  // candidate is not shown as the full change.
  EXPECT_FALSE(readConflictInspectDetail(json::parse(
      R"({"conflict_id": "c", "reason": "r", "created_at": "t", "candidate": {"operations": [{"op": 1}]}})")));
}

// Only the nine permission bits survive. 06755 loses its set-user-ID and set-group-ID bits and
// leaves 0755; 01777 loses the sticky bit and leaves 0777. A mode sent as text is refused, not
// parsed.
TEST(ConflictCandidateOp, DropsSetIdAndStickyBits) {
  EXPECT_EQ(opFrom(json{{"op", "write"}, {"mode", 06755}}).mode, 0755u);
  EXPECT_EQ(opFrom(json{{"op", "create_dir"}, {"mode", 01777}}).mode, 0777u);
  EXPECT_FALSE(readConflictCandidateOp(json{{"mode", "0644"}}));
}

TEST(StrictBase64, AcceptsOnlyPaddedStandardText) {
  EXPECT_EQ(decodeStrictBase64(""), "");
  EXPECT_EQ(decodeStrictBase64("aGk="), "hi");
  EXPECT_EQ(decodeStrictBase64("aGVsbG8="), "hello");
  // Uses the two symbols outside letters and digits: + is 62 and / is 63, so the 24 bits regroup
  // into the bytes fb, ff and bf.
  EXPECT_EQ(decodeStrictBase64("+/+/"), std::string("\xfb\xff\xbf"));
  // In turn: missing padding, a trailing newline, a space inside, text after the padding, too much
  // padding, the URL alphabet, a foreign character, and padding in front.
  const char* refused[] = {"aGk", "aGk=\n", "aG k=", "aGk=aGk=", "a===", "-_-_", "aGk*", "=aGk"};
  for (const char* text : refused) {
    EXPECT_FALSE(decodeStrictBase64(text)) << text;
  }
}

// A write without usable content says so, so "Keep Agent" can refuse it
// instead of writing an empty file.
TEST(ConflictCandidateOp, TellsAbsentAndInvalidContent) {
  // The text and binary flags are both false when there is no decoded content, so a caller must
  // look at content() to learn why.
  struct Case {
    json op;
    Content content;
    bool text;
    bool binary;
    std::string badge;
  };
  // "/w==" decodes to the single byte ff, which is not valid UTF-8, so the write counts as binary.
  // An empty string is present content, meaning an empty file, and differs from a missing bytes
  // key. Invalid Base64 keeps the plain WRITE badge, so the badge alone does not reveal it. An
  // upload names its content by id and therefore has none here.
  const Case cases[] = {
      {{{"op", "write"}, {"path", "a"}, {"bytes", "aGk="}}, Content::present, true, false, "WRITE"},
      {{{"op", "write"}, {"path", "a"}, {"bytes", "/w=="}}, Content::present, false, true, "BINARY"},
      {{{"op", "write"}, {"path", "a"}, {"bytes", ""}}, Content::present, true, false, "WRITE"},
      {{{"op", "write"}, {"path", "a"}, {"bytes", "not base64!"}}, Content::invalid, false, false, "WRITE"},
      {{{"op", "write"}, {"path", "a"}, {"bytes", "aGk=\n"}}, Content::invalid, false, false, "WRITE"},
      {{{"op", "write"}, {"path", "a"}}, Content::absent, false, false, "WRITE"},
      {{{"op", "write_upload"}, {"path", "a"}, {"upload_id", "u"}}, Content::absent, false, false, "UPLOAD"},
  };
  for (const Case& c : cases) {
    const ConflictCandidateOp op = opFrom(c.op);
    EXPECT_EQ(op.content(), c.content) << c.op.dump();
    EXPECT_EQ(op.isTextWrite(), c.text) << c.op.dump();
    EXPECT_EQ(op.isBinaryWrite(), c.binary) << c.op.dump();
    EXPECT_EQ(op.badge(), c.badge) << c.op.dump();
  }
}

TEST(ConflictCandidateOp, KindsBadgesAndPaths) {
  struct Case {
    json op;
    Kind kind;
    std::string badge;
    std::string displayPath;
    std::string id;
  };
  // The op word is matched without regard to case but is not trimmed, so " write" is unknown. An
  // unknown badge is the word in capitals, or "OP" when it is missing. The id joins the op word as
  // sent to the display path, so a move without a source gives "move-? → b".
  const Case cases[] = {
      {{{"op", "WRITE"}, {"path", "a"}}, Kind::write, "WRITE", "a", "WRITE-a"},
      {{{"op", " write"}, {"path", "a"}}, Kind::unknown, " WRITE", "a", " write-a"},
      {{{"path", "a"}}, Kind::unknown, "OP", "a", "op-a"},
      {{{"op", "create_dir"}, {"path", "d"}}, Kind::createDir, "MKDIR", "d", "create_dir-d"},
      {{{"op", "symlink"}, {"path", "l"}, {"target", "t"}}, Kind::symlink, "SYMLINK", "l", "symlink-l"},
      {{{"op", "delete"}, {"path", "p"}, {"recursive", true}}, Kind::remove, "DELETE", "p", "delete-p"},
      {{{"op", "move"}, {"to", "b"}}, Kind::move, "MOVE", "? → b", "move-? → b"},
      {{{"op", "delete"}}, Kind::remove, "DELETE", "unknown", "delete-unknown"},
  };
  for (const Case& c : cases) {
    const ConflictCandidateOp op = opFrom(c.op);
    EXPECT_EQ(op.kind(), c.kind) << c.op.dump();
    EXPECT_EQ(op.badge(), c.badge) << c.op.dump();
    EXPECT_EQ(op.displayPath(), c.displayPath) << c.op.dump();
    EXPECT_EQ(op.id(), c.id) << c.op.dump();
  }
  // The word "unknown" is for display only; effectivePath() stays empty, so it cannot be taken for
  // a real file name.
  EXPECT_FALSE(opFrom(json{{"op", "delete"}}).effectivePath());
  // An empty path that was sent still wins over to, because presence decides and not length. The
  // next line shows from being used when it is the only path given.
  EXPECT_EQ(opFrom(json{{"path", ""}, {"to", "b"}}).effectivePath(), "");
  EXPECT_EQ(opFrom(json{{"op", "move"}, {"from", "a"}}).effectivePath(), "a");
}

TEST(CatEnvelope, NeedsItsContent) {
  const auto cat = readCatEnvelope(json{{"entry", {{"path", "a"}, {"kind", "file"}}}, {"content", "x\n"}});
  ASSERT_TRUE(cat) << cat.error();
  EXPECT_EQ(cat->entry->path, "a");
  // An entry without content is an error, so a missing text is not mistaken for an empty file.
  EXPECT_FALSE(readCatEnvelope(json{{"entry", {{"path", "a"}}}}));
}

// Equality looks at which decision is held and, for an edit, at its text, so changing only the
// edited text counts as a different decision.
TEST(OpResolution, Equality) {
  EXPECT_NE(OpResolution(Edited{"a"}), OpResolution(Edited{"b"}));
  EXPECT_NE(OpResolution(Edited{"a"}), OpResolution(KeepAgent{}));
  EXPECT_EQ(OpResolution(Edited{"a"}), OpResolution(Edited{"a"}));
}

}  // namespace
}  // namespace olto_app::records
