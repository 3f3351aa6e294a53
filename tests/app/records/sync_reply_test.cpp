// The sync and backup replies: both shapes of the sync output, the strict
// number readings, and the notice each reply gives.

#include "records/sync_reply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace olto_app::records {
namespace {

// Its revision of 42 is the "rev 42" that the notice cases below expect whenever the local
// revision is the one shown.
constexpr const char* kLocal = R"({"mode": "synchronized", "revision": 42, "message": "m"})";

// Puts kLocal in the nested form and adds rest right after the local object is closed. So rest has
// to be empty or start with a comma, and its members become siblings of local, not part of it.
std::string wrapped(const std::string& rest) {
  return std::string(R"({"local": {"type": "mount", "data": )") + kLocal + "}" + rest + "}";
}

TEST(SyncEnvelope, ReadsTheBareDaemonReply) {
  const auto envelope = decodeSyncEnvelope(
      R"({"type": "mount", "data": {"destination": "/d", "mode": "conflict", "revision": 7, "message": "…", "mounted": true}})");
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_EQ(envelope->data.mode, "conflict");
  EXPECT_EQ(envelope->data.revision, 7u);
  EXPECT_FALSE(envelope->r2);
  EXPECT_FALSE(envelope->hosted);
}

TEST(SyncEnvelope, PrefersTheNestedLocalReply) {
  // Both replies are complete, so only the preference for local explains the mode "a".
  const auto nested = decodeSyncEnvelope(
      R"({"local": {"data": {"mode": "a", "revision": 1, "message": ""}}, "data": {"mode": "b", "revision": 2, "message": ""}})");
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(nested->data.mode, "a");
  const auto nullLocal = decodeSyncEnvelope(R"({"local": null, "data": {"mode": "b", "revision": 2, "message": ""}})");
  ASSERT_TRUE(nullLocal) << nullLocal.error();
  EXPECT_EQ(nullLocal->data.mode, "b");
  // A null local falls back to the outer data, but a local object without data fails, although the
  // outer data is readable. A broken nested reply is therefore not covered up by the other one.
  EXPECT_FALSE(decodeSyncEnvelope(R"({"local": {}, "data": {"mode": "b", "revision": 2, "message": ""}})"));
}

TEST(SyncEnvelope, ReadsTheCloudParts) {
  const auto hosted = decodeSyncEnvelope(wrapped(R"(, "hosted": {"push": {"queued_offline": 2}})"));
  ASSERT_TRUE(hosted) << hosted.error();
  ASSERT_TRUE(hosted->hosted && hosted->hosted->push);
  EXPECT_EQ(hosted->hosted->push->queued_offline, 2);
  EXPECT_FALSE(hosted->hosted->push->drive_id);
  EXPECT_FALSE(hosted->hosted->pull);
  const auto empty = decodeSyncEnvelope(wrapped(R"(, "hosted": {})"));
  ASSERT_TRUE(empty) << empty.error();
  // An empty hosted object still counts as present. The notice depends on this, since hosted being
  // there at all is enough to report a cloud sync.
  EXPECT_TRUE(empty->hosted);
  // This head revision is 2^64 - 1, which fits neither a signed 64-bit number nor a double
  // exactly, so it has to be read as an unsigned integer throughout.
  const auto cloud = decodeSyncEnvelope(wrapped(R"(, "r2": {"head_revision": 18446744073709551615, "extents_uploaded": 3})"));
  ASSERT_TRUE(cloud) << cloud.error();
  EXPECT_EQ(cloud->r2->head_revision, 18446744073709551615u);
}

TEST(SyncEnvelope, FailsWholeOnAnyMalformedPart) {
  // The first three spoil the local data with a revision given as text, a negative revision and a
  // missing message. The rest lack the data or are not an object at all.
  const char* broken[] = {
      R"({"type": "mount", "data": {"mode": "m", "revision": "7", "message": ""}})",
      R"({"type": "mount", "data": {"mode": "m", "revision": -1, "message": ""}})",
      R"({"type": "mount", "data": {"mode": "m", "revision": 7}})",
      R"({"type": "mount"})",
      "[]",
      "not json",
  };
  for (const char* output : broken) {
    EXPECT_FALSE(decodeSyncEnvelope(output)) << output;
  }
  // The local part is readable in these three, yet one bad cloud part fails the whole envelope.
  // Here r2 lacks extents_uploaded, and in the last one queued_offline is text.
  EXPECT_FALSE(decodeSyncEnvelope(wrapped(R"(, "r2": {"head_revision": 3})")));
  EXPECT_FALSE(decodeSyncEnvelope(wrapped(R"(, "hosted": {"pull": {"directory_refreshed": 1}})")));
  EXPECT_FALSE(decodeSyncEnvelope(wrapped(R"(, "hosted": {"push": {"queued_offline": "2"}})")));
}

TEST(SyncNotice, FollowsTheNoticeTable) {
  // The order of the checks matters. A conflict comes first, even with a hosted part present.
  // Next, commits queued offline keep the notice at "Synced locally". Then hosted wins over r2.
  // The cloud notice takes its revision from pull, then push, then the local reply, so 11 is shown
  // over 9, and 42 when hosted is empty. The backup notice shows the local 42 and not the head
  // revision 40.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"type": "mount", "data": {"mode": "conflict", "revision": 7, "message": ""}, "hosted": {}})",
       "Sync found a conflict to review"},
      {wrapped(""), "Synced locally · rev 42"},
      {wrapped(R"(, "r2": {"head_revision": 40, "extents_uploaded": 1})"), "Synced to encrypted backup · rev 42"},
      {wrapped(R"(, "hosted": {"push": {"queued_offline": 3, "remote_head_revision": 9}})"),
       "Synced locally · rev 42 (3 queued offline)"},
      {wrapped(R"(, "hosted": {"pending_offline_commits": 2})"), "Synced locally · rev 42 (2 queued offline)"},
      {wrapped(R"(, "hosted": {"push": {"queued_offline": 0, "remote_head_revision": 9}, "pull": {"remote_head_revision": 11}})"),
       "Synced to Olto Drive Cloud · rev 11"},
      {wrapped(R"(, "hosted": {"push": {"queued_offline": 0, "remote_head_revision": 9}})"),
       "Synced to Olto Drive Cloud · rev 9"},
      {wrapped(R"(, "hosted": {}, "r2": {"head_revision": 40, "extents_uploaded": 1})"),
       "Synced to Olto Drive Cloud · rev 42"},
  };
  for (const auto& [output, text] : cases) {
    const auto notice = syncNotice(output);
    ASSERT_TRUE(notice) << output;
    EXPECT_EQ(notice->text, text);
    EXPECT_EQ(notice->error, text == "Sync found a conflict to review");
  }
  // A reply that cannot be decoded gives no notice at all, so the caller has to handle that case
  // itself.
  EXPECT_FALSE(syncNotice(R"({"type": "mount", "data": {"revision": 7}})"));
}

TEST(BackupEnvelope, ReadsTheReceiptStrictly) {
  // These five members are shared by the replies below. The text has no braces, so each reply
  // places it after its own head_revision and closes the object.
  const std::string receipt =
      R"("workspace_id": "w", "head_hash": "h", "tree_hash": "t", "catalog_watermark": "5", "created_at": "c")";
  const auto backup = decodeBackupEnvelope(R"({"type": "backup", "data": {"head_revision": "12", )" + receipt + "}}");
  ASSERT_TRUE(backup) << backup.error();
  EXPECT_EQ(backup->data.head_revision, "12");
  EXPECT_FALSE(backup->data.recovery_credential);
  const auto withNull =
      decodeBackupEnvelope(R"({"data": {"head_revision": "12", "recovery_credential": null, )" + receipt + "}}");
  ASSERT_TRUE(withNull) << withNull.error();
  EXPECT_FALSE(withNull->data.recovery_credential);
  const auto withCredential =
      decodeBackupEnvelope(R"({"data": {"head_revision": "12", "recovery_credential": "k", )" + receipt + "}}");
  EXPECT_EQ(withCredential->data.recovery_credential, "k");
  // The backup's head revision must be text, whereas the revisions in the sync reply must be
  // numbers.
  EXPECT_FALSE(decodeBackupEnvelope(R"({"data": {"head_revision": 12, )" + receipt + "}}"));
  EXPECT_FALSE(decodeBackupEnvelope(
      R"({"data": {"head_revision": "12", "workspace_id": "w", "head_hash": "h", "tree_hash": "t"}})"));
  // The receipt is complete, but without the data object around it the reply is refused.
  EXPECT_FALSE(decodeBackupEnvelope(R"({"head_revision": "12", )" + receipt + "}"));
}

}  // namespace
}  // namespace olto_app::records
