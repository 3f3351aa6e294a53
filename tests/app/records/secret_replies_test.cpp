// The recovery, device sign-in and release replies: required and optional
// members, the lenient reading of a revealed key, and the key file's text.

#include "records/secret_replies.hpp"

#include <gtest/gtest.h>

namespace olto_app::records {
namespace {

TEST(RecoveryShowResponse, ReadsAStatusWithFewMembers) {
  // Missing members stay empty instead of failing the reply, and a member the reader does not
  // know, such as extra, is passed over.
  const auto status = decodeRecoveryShowResponse(
      R"({"configured": false, "workspace_id": "ws-1", "note": "No recovery envelope saved yet.", "extra": 3})");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->configured, false);
  EXPECT_EQ(status->workspace_id, "ws-1");
  EXPECT_FALSE(status->fingerprint);
  EXPECT_FALSE(status->kdf);
  EXPECT_FALSE(status->recovery_key);
  EXPECT_FALSE(status->mnemonic_24_words);
}

TEST(RecoveryShowResponse, ReadsARevealAndRefusesAWrongType) {
  const auto reveal = decodeRecoveryShowResponse(
      R"({"configured": true, "fingerprint": "fp", "kdf": "argon2id", "key_id": null,
          "recovery_key": "qlrk-abc", "mnemonic_24_words": "one two", "warning": "keep it"})");
  ASSERT_TRUE(reveal) << reveal.error();
  EXPECT_EQ(reveal->recovery_key, "qlrk-abc");
  EXPECT_EQ(reveal->mnemonic_24_words, "one two");
  EXPECT_EQ(reveal->warning, "keep it");
  // A null member reads as absent, while a member of the wrong type, as in the next check, refuses
  // the whole reply.
  EXPECT_FALSE(reveal->key_id);
  EXPECT_FALSE(decodeRecoveryShowResponse(R"({"configured": "yes"})"));
  EXPECT_FALSE(decodeRecoveryShowResponse(R"([])"));
}

TEST(RecoveryShowResponse, FindsTheKeyInOutputTheReaderRefuses) {
  const struct {
    const char* output;
    std::optional<std::string> key;
  } cases[] = {
      {R"({"configured": "yes", "recovery_key": "qlrk-1"})", "qlrk-1"},
      {R"({"recovery_key" : "qlrk-\u0032", "fingerprint": 7)", "qlrk-2"},
      {"warning: something\n{\"recovery_key\":\"qlrk-3\\\"x\",", "qlrk-3\"x"},
      {R"({"note": "the \"recovery_key\" is below", "recovery_key": "qlrk-4"})", "qlrk-4"},
      {R"({"recovery_key": 5})", std::nullopt},
      {R"({"recovery_key": "unterminated)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(textMemberLeniently(entry.output, "recovery_key"), entry.key) << entry.output;
  }
}

TEST(RecoveryShowResponse, KeyFileText) {
  RecoveryShowResponse response;
  response.recovery_key = "qlrk-k";
  // Without a workspace id, the path passed in fills the workspace line, and without a phrase its
  // line is left out. Once the reply has an id, as below, the id replaces the path.
  EXPECT_EQ(recoveryKeyFileText(response, "/home/ann/ws"),
            "Olto Drive Zero-Knowledge Recovery Key\nWorkspace: /home/ann/ws\nKey: qlrk-k\n");
  response.workspace_id = "ws-9";
  response.mnemonic_24_words = "a b c";
  EXPECT_EQ(recoveryKeyFileText(response, "/home/ann/ws"),
            "Olto Drive Zero-Knowledge Recovery Key\nWorkspace: ws-9\nKey: qlrk-k\n24-Word Phrase: a b c\n");
}

TEST(DeviceStart, RequiresEveryMember) {
  const auto start = decodeDeviceStart(
      R"({"device_code": "dc", "user_code": "ABCD-EFGH", "verification_uri": "https://q.example/device",
          "expires_in": 600, "interval": 5, "api_url": "https://api"})");
  ASSERT_TRUE(start) << start.error();
  EXPECT_EQ(start->device_code, "dc");
  EXPECT_EQ(start->user_code, "ABCD-EFGH");
  EXPECT_EQ(start->expires_in, 600);
  EXPECT_EQ(start->interval, 5);
  // This reply lacks only the interval. The next two have every required member, but with
  // expires_in as text and with a null device code, so null does not count as present here.
  EXPECT_FALSE(decodeDeviceStart(R"({"device_code": "dc", "user_code": "u", "verification_uri": "v", "expires_in": 600})"));
  EXPECT_FALSE(decodeDeviceStart(
      R"({"device_code": "dc", "user_code": "u", "verification_uri": "v", "expires_in": "600", "interval": 5})"));
  EXPECT_FALSE(decodeDeviceStart(
      R"({"device_code": null, "user_code": "u", "verification_uri": "v", "expires_in": 600, "interval": 5})"));
}

TEST(Release, RequiresAllFiveMembers) {
  const auto release = decodeRelease(
      R"({"current": "0.2.0", "latest": "0.3.0", "update_available": true, "notes": "n", "url": "https://x"})");
  ASSERT_TRUE(release) << release.error();
  EXPECT_EQ(release->latest, "0.3.0");
  EXPECT_TRUE(release->update_available);
  // The notes are missing here. In the reply after it they are back, but update_available is the
  // text "true", which is not taken for a boolean.
  EXPECT_FALSE(decodeRelease(R"({"current": "0.2.0", "latest": "0.3.0", "update_available": true, "url": "https://x"})"));
  EXPECT_FALSE(decodeRelease(
      R"({"current": "0.2.0", "latest": "0.3.0", "update_available": "true", "notes": "n", "url": "https://x"})"));
}

}  // namespace
}  // namespace olto_app::records
