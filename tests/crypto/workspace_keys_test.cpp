/*
 * Pins down how a workspace's kek and digest key are sealed into a text record and read back.
 * Fixed vectors hold the exact output of content_id, key_check and seal_key_record, while
 * generated pairs go through a round trip of sealing and from_key_record. Refusals are mostly
 * built by editing the fixture's good record in one place, so the error text shows which rule
 * answered. Reading gives a result that has to be tested before its keys or its error are used.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/keys/workspace_keys.hpp"
#include "crypto/sealed.hpp"
#include "fixture_data.hpp"

namespace {

using namespace quenlatch_crypto;
using namespace quenlatch_crypto::keys;
using crypto_test::bytes_of_text;
using crypto_test::fixture_keys;
using crypto_test::key32;
using crypto_test::vectors;
using quenlatch_protocol::ErrorKind;

// The fixture's record as a free-form value, to edit one member at a time.
nlohmann::ordered_json record_value() {
    // The vector is a JSON string that itself holds JSON text, so it is taken out as a string and
    // parsed a second time. The ordered type keeps the members in the record's own order when a
    // test dumps it again.
    return nlohmann::ordered_json::parse(vectors()["key_record_0600_file"].get<std::string>());
}

std::string base64_of(const Bytes& bytes) { return encode(bytes); }

TEST(WorkspaceKeys, MatchesTheIndependentVectors) {
    const WorkspaceKeys keys = fixture_keys();
    EXPECT_EQ(keys.content_id({}), vectors()["content_id"][""]);
    EXPECT_EQ(keys.content_id(bytes_of_text("hello world")), vectors()["content_id"]["hello world"]);
    EXPECT_EQ(key_check(keys), vectors()["key_check"]);
    // Compared as text, so a change in member order or spacing fails here even if the record would
    // still read back.
    EXPECT_EQ(keys.seal_key_record("0600-file"), vectors()["key_record_0600_file"]);
}

TEST(WorkspaceKeys, RecordReadsBackWhateverTheProvider) {
    // The last name shows that a provider is not checked against a fixed list, though a record
    // without the member is refused further down.
    for (std::string_view provider : {"0600-file", "macos-keychain", "portable-recovery", "anything"}) {
        const WorkspaceKeys keys = WorkspaceKeys::generate();
        const auto read = WorkspaceKeys::from_key_record(keys.seal_key_record(provider));
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(read->kek(), keys.kek());
        EXPECT_EQ(read->digest_key(), keys.digest_key());
    }
}

TEST(WorkspaceKeys, GeneratedPairsDiffer) {
    const WorkspaceKeys a = WorkspaceKeys::generate();
    const WorkspaceKeys b = WorkspaceKeys::generate();
    EXPECT_NE(a.kek(), b.kek());
    EXPECT_NE(a.kek(), a.digest_key());
    EXPECT_NE(a.content_id({}), b.content_id({}));
    EXPECT_EQ(a.content_id({}).size(), 64u);
}

// Reading the source after the move is deliberate: the move has to clear both keys, not just copy
// them.
TEST(WorkspaceKeys, MovingLeavesZeros) {
    WorkspaceKeys a = fixture_keys();
    const WorkspaceKeys b = std::move(a);
    EXPECT_EQ(a.kek(), Key32{});  // NOLINT(bugprone-use-after-move): the point of the test
    EXPECT_EQ(a.digest_key(), Key32{});
    EXPECT_EQ(b.kek(), fixture_keys().kek());
}

// The record's key_check does not cover digest_key, so a different 32-byte value is accepted and
// handed back as it stands. Replacing the kek instead fails the check, as one of the refused
// records shows.
TEST(WorkspaceKeys, ReplacedDigestKeyStillPassesTheCheck) {
    auto record = record_value();
    record["digest_key"] = base64_of(Bytes(32, 0x42));
    const auto read = WorkspaceKeys::from_key_record(record.dump());
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->digest_key(), Key32{[] {
                  Key32 k{};
                  k.fill(0x42);
                  return k;
              }()});
}

TEST(WorkspaceKeys, RecordsAreReadLeniently) {
    auto reordered = nlohmann::ordered_json::object();
    const auto original = record_value();
    // Insertion order is kept, so filling the object from the back gives a record with its members
    // reversed.
    for (auto it = original.rbegin(); it != original.rend(); ++it) reordered[it.key()] = it.value();
    // An unknown member is skipped whatever its type, here an array.
    reordered["comment"] = nlohmann::ordered_json::array({1, 2});
    EXPECT_TRUE(WorkspaceKeys::from_key_record(reordered.dump()));
    EXPECT_TRUE(WorkspaceKeys::from_key_record("  \n" + original.dump(2) + "\n "));
}

TEST(WorkspaceKeys, RefusedRecords) {
    const Key32 zero{};
    const WorkspaceKeys zero_kek(zero, fixture_keys().digest_key());
    // Assigning to an existing member keeps its place, so the value is the only difference from
    // the good record.
    auto with = [](const char* member, nlohmann::ordered_json value) {
        auto record = record_value();
        record[member] = std::move(value);
        return record.dump();
    };
    auto without = [](const char* member) {
        auto record = record_value();
        record.erase(member);
        return record.dump();
    };
    // Kept as raw text for the cases a parsed object cannot express: a parsed object holds each
    // name once, so the repeated provider is spliced in before the closing brace.
    const std::string text = vectors()["key_record_0600_file"];
    struct Case {
        std::string name;
        std::string record;
        std::string_view message;
    };
    // Several inputs sit right at a limit. 4294967296 is 2^32, one more than 32 bits hold, and
    // counts as malformed, while 2 is well formed but unsupported. A 32-byte key takes 44 base64
    // characters with one "=" at the end, so keeping 43 drops just the padding. The kek sealed
    // with its own check gets past the check comparison and reaches the rule on zeros.
    const Case cases[] = {
        {"not JSON", "{", "invalid key record"},
        {"an array", "[1,\"a\",\"b\",\"c\",\"d\"]", "invalid key record"},
        {"trailing text", text + "x", "invalid key record"},
        {"version as a string", with("format_version", "1"), "invalid key record"},
        {"negative version", with("format_version", -1), "invalid key record"},
        {"version beyond 32 bits", with("format_version", 4294967296ull), "invalid key record"},
        {"key as a number", with("kek", 5), "invalid key record"},
        {"no provider", without("provider"), "invalid key record"},
        {"repeated member", text.substr(0, text.size() - 1) + ",\"provider\":\"x\"}", "invalid key record"},
        {"version 2", with("format_version", 2), "unsupported key record version"},
        {"31-byte kek", with("kek", base64_of(Bytes(31, 1))), "key must be 32 bytes"},
        {"33-byte digest key", with("digest_key", base64_of(Bytes(33, 1))), "key must be 32 bytes"},
        {"kek without padding", with("kek", record_value()["kek"].get<std::string>().substr(0, 43)),
         "invalid base64 envelope"},
        {"another valid kek", with("kek", base64_of(Bytes(32, 9))), "workspace key record check failed"},
        {"check not canonical", with("key_check", record_value()["key_check"].get<std::string>() + " "),
         "workspace key record check failed"},
        {"all-zero kek with its own check", zero_kek.seal_key_record("0600-file"),
         "all-zero workspace keys are forbidden"},
        {"all-zero digest key", with("digest_key", base64_of(Bytes(32, 0))), "all-zero workspace keys are forbidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = WorkspaceKeys::from_key_record(c.record);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind(), ErrorKind::Integrity);
        EXPECT_EQ(read.error().message(), c.message);
    }
}

TEST(WorkspaceKeys, DecodeArrayWantsExactly32Bytes) {
    // Length is judged after decoding: zero bytes encode validly and fail on size, whereas a
    // single character can never be a whole base64 group.
    EXPECT_TRUE(decode_array(encode(Bytes(32, 3))));
    EXPECT_EQ(decode_array(encode(Bytes(0, 3))).error().message(), "key must be 32 bytes");
    EXPECT_EQ(decode_array("A").error().message(), "invalid base64 envelope");
}

TEST(WorkspaceKeys, KeyCheckDependsOnPurposeAndVersion) {
    const WorkspaceKeys keys = fixture_keys();
    const std::string check = key_check(keys, "workspace", 1);
    EXPECT_EQ(check, key_check(keys));
    // 24 characters are six groups of four, or 18 bytes, and the two padding signs take off two:
    // the check is 16 bytes long.
    EXPECT_EQ(check.size(), 24u);
    EXPECT_TRUE(check.ends_with("=="));
    EXPECT_NE(check, key_check(keys, "workspace", 2));
    // One changed letter in the purpose is enough to change the check.
    EXPECT_NE(check, key_check(keys, "workspacf", 1));
}

}  // namespace
