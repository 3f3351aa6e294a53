/*
 * Exercises three ways back to a workspace's keys: an envelope sealed under a recovery key, keys
 * derived straight from that recovery key, and a record sealed under a portable credential. Stored
 * vectors pin the derivations and the file format, fresh seals make the round trip, and edited
 * inputs must fail with an exact error kind and message. For an envelope, the recovery key, salt
 * and workspace id give a wrapping key that opens the sealed record inside; a credential decodes
 * directly to such a key. The vector envelope is parsed again on each call, so a test can edit its
 * copy.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "crypto/keys/recovery_credential.hpp"
#include "crypto/labels.hpp"
#include "crypto/recovery/envelope.hpp"
#include "crypto/sealed.hpp"
#include "fixture_data.hpp"
#include "protocol/json/value_bridge.hpp"

namespace {

using namespace quenlatch_crypto;
using namespace quenlatch_crypto::recovery;
using crypto_test::bytes_of_text;
using crypto_test::expect_error;
using crypto_test::fixture_keys;
using crypto_test::hex;
using crypto_test::key32;
using crypto_test::kTampered;
using crypto_test::vectors;
using keys::WorkspaceKeys;
using quenlatch_protocol::ErrorKind;
namespace json = quenlatch_protocol::json;

const nlohmann::json& recovery_vectors() { return vectors()["recovery"]; }
RecoveryKey vector_key() { return RecoveryKey::from_bytes(key32(recovery_vectors()["key"].get<std::string>())); }
std::string workspace_id() { return vectors()["workspace_id"]; }

RecoveryEnvelope vector_envelope() {
    auto read = json::from_text<RecoveryEnvelope>(recovery_vectors()["envelope_file"].get<std::string>());
    // ASSERT_* returns void, so a helper that returns a value has to use EXPECT here.
    EXPECT_TRUE(read) << read.error().message();
    return *read;
}

// Takes the whole Result so that a refusal prints its own message. The ASSERT leaves only this
// helper; the calling test carries on after it.
void expect_same_keys(const Result<WorkspaceKeys>& keys, const WorkspaceKeys& expected) {
    ASSERT_TRUE(keys) << keys.error().message();
    EXPECT_EQ(keys->kek(), expected.kek());
    EXPECT_EQ(keys->digest_key(), expected.digest_key());
}

// The provider name inside a sealed key record.
std::string provider_inside(std::string_view sealed, BaseKey base_key, std::string_view use_label) {
    // A record that does not open gives its error text in place of the provider, so the caller's
    // EXPECT_EQ shows the reason when it fails.
    const auto opened = open_secret(sealed, base_key, use_label);
    if (!opened) return opened.error().message();
    return nlohmann::json::parse(crypto_test::text_of(*opened))["provider"];
}

TEST(RecoveryEnvelope, MatchesTheIndependentVectors) {
    // The wrapping key is compared before the envelope is opened, which separates a fault in the
    // derivation from one in the sealing or the key record. The vector holds this salt in hex,
    // while the envelope carries its salt in Base64.
    const auto wrapping = derive_recovery_wrapping_key(vector_key(), hex(recovery_vectors()["salt"].get<std::string>()),
                                                       workspace_id());
    ASSERT_TRUE(wrapping);
    EXPECT_EQ(*wrapping, key32(recovery_vectors()["wrapping_key"].get<std::string>()));

    const RecoveryEnvelope envelope = vector_envelope();
    expect_same_keys(unseal_workspace_keys_with_recovery(envelope, vector_key()), fixture_keys());
    // The file form is the pretty text, members in declaration order.
    EXPECT_EQ(json::to_indented(envelope), recovery_vectors()["envelope_file"]);
    // nlohmann::json keeps object members sorted by name, so this pins the compact form to
    // alphabetical order, unlike the indented form above.
    EXPECT_EQ(json::dump(json::to_value(envelope)), nlohmann::json(recovery_vectors()["envelope"]).dump());
}

TEST(RecoveryEnvelope, ReaderTakesAnyOrderUnknownMembersAndTheArrayForm) {
    const RecoveryEnvelope expected = vector_envelope();
    // ordered_json keeps insertion order; plain nlohmann::json would sort the names again and undo
    // the reversal.
    nlohmann::ordered_json reordered = nlohmann::ordered_json::object();
    const nlohmann::ordered_json original = nlohmann::ordered_json::parse(recovery_vectors()["envelope_file"].get<std::string>());
    for (auto it = original.rbegin(); it != original.rend(); ++it) reordered[it.key()] = it.value();
    reordered["comment"] = {{"nested", true}};
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // In the array form a value is known by its position alone, so the values must be taken in the
    // file's own member order. The names are dropped.
    for (const auto& [name, value] : original.items()) array.push_back(value);
    for (const std::string& text : {reordered.dump(), array.dump(2), " \n" + original.dump() + "\n"}) {
        const auto read = json::from_text<RecoveryEnvelope>(text);
        ASSERT_TRUE(read) << text << ": " << read.error().message();
        EXPECT_EQ(*read, expected);
    }
}

TEST(RecoveryEnvelope, ReaderRefusesWhatIsNotAnEnvelope) {
    const std::string text = recovery_vectors()["envelope_file"];
    // Parses the text anew for each edit, so every bad document differs from the valid one in a
    // single respect.
    const auto edited = [&](auto edit) {
        nlohmann::ordered_json value = nlohmann::ordered_json::parse(text);
        edit(value);
        return value.dump();
    };
    const std::string without_salt = edited([](auto& v) { v.erase("salt"); });
    // A second "kdf" has to be spliced in as text, because a JSON object in memory holds one value
    // per name. Cutting two characters removes the closing newline and brace, which the added text
    // puts back.
    const std::string duplicated = text.substr(0, text.size() - 2) + ",\n  \"kdf\": \"x\"\n}";
    // The version must be an unsigned 32-bit number: a string, -1 and 4294967296 (one past the
    // largest such value) are refused rather than converted or wrapped. A second document after
    // the first, an array with too few values and a bare null are refused as well.
    for (const std::string& bad : {
             without_salt,
             duplicated,
             edited([](auto& v) { v["version"] = "1"; }),
             edited([](auto& v) { v["version"] = -1; }),
             edited([](auto& v) { v["version"] = 4294967296; }),
             edited([](auto& v) { v["salt"] = 16; }),
             text + " {}",
             std::string("[1, \"argon2id+hkdf-sha256\"]"),
             std::string("null"),
         })
        EXPECT_FALSE(json::from_text<RecoveryEnvelope>(bad)) << bad;
}

TEST(RecoveryEnvelope, EachSealIsFreshAndOpensToTheSameKeys) {
    const WorkspaceKeys keys = WorkspaceKeys::generate();
    const RecoveryKey key = vector_key();
    const auto first = seal_workspace_keys_with_recovery(keys, key, workspace_id());
    const auto second = seal_workspace_keys_with_recovery(keys, key, workspace_id());
    ASSERT_TRUE(first && second);
    // The salt feeds the wrapping key, so two seals of the same keys share neither salt nor
    // ciphertext. The fingerprint depends on the recovery key alone and stays equal.
    EXPECT_NE(first->salt, second->salt);
    EXPECT_NE(first->envelope, second->envelope);
    EXPECT_EQ(first->fingerprint, key.fingerprint());
    EXPECT_EQ(second->fingerprint, key.fingerprint());
    EXPECT_EQ(first->version, 1u);
    EXPECT_EQ(first->kdf, "argon2id+hkdf-sha256");
    EXPECT_EQ(first->workspace_id, workspace_id());
    // 16 salt bytes make six Base64 groups of four characters, the last one padded: 24.
    EXPECT_EQ(first->salt.size(), 24u);
    expect_same_keys(unseal_workspace_keys_with_recovery(*first, key), keys);
    expect_same_keys(unseal_workspace_keys_with_recovery(*second, key), keys);

    // Repeats the derivation from the stored salt to look inside the record, since the provider
    // name is visible only after decryption.
    const auto wrapping = derive_recovery_wrapping_key(key, *decode(first->salt), workspace_id());
    EXPECT_EQ(provider_inside(first->envelope, *wrapping, labels::kUseRecoveryEnvelope), "recovery-envelope");
}

TEST(RecoveryEnvelope, RefusesOtherVersionsSaltsKeysAndEdits) {
    const RecoveryKey key = vector_key();
    const auto edited = [](auto edit) {
        RecoveryEnvelope envelope = vector_envelope();
        edit(envelope);
        return envelope;
    };
    // The cases follow the checks that guard opening. A wrong version, KDF name or salt form has
    // its own message. The last three are well formed and fail only when the record is opened: the
    // workspace id and the salt both feed the wrapping key, so changing either gives another key.
    // Character 30 lies past the version byte and swaps one Base64 letter for another, so the text
    // still decodes and only the authentication fails.
    const struct {
        RecoveryEnvelope envelope;
        std::string message;
    } cases[] = {
        {edited([](auto& e) { e.version = 2; }), "unsupported recovery envelope version or KDF"},
        {edited([](auto& e) { e.kdf = "ARGON2ID+HKDF-SHA256"; }), "unsupported recovery envelope version or KDF"},
        {edited([](auto& e) { e.salt = encode(Bytes(12, 1)); }), "recovery salt must be 16 bytes"},
        {edited([](auto& e) { e.salt = "not base64!"; }), "invalid base64 envelope"},
        {edited([](auto& e) { e.workspace_id += "x"; }), std::string(kTampered)},
        {edited([](auto& e) { e.salt = encode(Bytes(16, 1)); }), std::string(kTampered)},
        {edited([](auto& e) { e.envelope[30] = e.envelope[30] == 'A' ? 'B' : 'A'; }), std::string(kTampered)},
    };
    for (const auto& [envelope, message] : cases)
        expect_error(unseal_workspace_keys_with_recovery(envelope, key), ErrorKind::Integrity, message);

    // A wrong recovery key gives the same error as an edited envelope; the two cannot be told
    // apart.
    const auto other_key = RecoveryKey::generate();
    expect_error(unseal_workspace_keys_with_recovery(vector_envelope(), *other_key), ErrorKind::Integrity, kTampered);
    // The fingerprint is a label for people, not an input.
    expect_same_keys(
        unseal_workspace_keys_with_recovery(edited([](auto& e) { e.fingerprint = "qlrk-fp-0000000000000000"; }), key),
        fixture_keys());
}

TEST(RecoveryEnvelope, OpenedBytesMustBeAUtf8KeyRecord) {
    // Seals bad contents under the correct wrapping key. The authentication then holds, and the
    // checks on the decrypted bytes are what must refuse: first the UTF-8 check, then the key
    // record's members, which "{}" lacks.
    RecoveryEnvelope envelope = vector_envelope();
    const auto wrapping = derive_recovery_wrapping_key(vector_key(), *decode(envelope.salt), envelope.workspace_id);
    envelope.envelope = *wrap_secret(Bytes{0xFF, 0xFE}, *wrapping, labels::kUseRecoveryEnvelope);
    expect_error(unseal_workspace_keys_with_recovery(envelope, vector_key()), ErrorKind::Integrity,
                 "invalid UTF-8 in recovered key record");
    envelope.envelope = *wrap_secret(bytes_of_text("{}"), *wrapping, labels::kUseRecoveryEnvelope);
    expect_error(unseal_workspace_keys_with_recovery(envelope, vector_key()), ErrorKind::Integrity, "invalid key record");
}

TEST(RecoveryEnvelope, EmptyWorkspaceIdIsRefused) {
    // An empty id is the caller's mistake, so the kind is Invalid; Integrity is kept for stored
    // data that does not hold. The two entry points name different derivations in their messages.
    expect_error(seal_workspace_keys_with_recovery(fixture_keys(), vector_key(), ""), ErrorKind::Invalid,
                 "workspace_id is required for recovery key derivation");
    expect_error(derive_workspace_keys_from_recovery(vector_key(), ""), ErrorKind::Invalid,
                 "workspace_id is required for workspace key derivation");
}

// This derivation takes no salt, so the same recovery key and workspace id must give the same keys
// on each call. Changing the derivation would make keys already derived from a recovery key
// impossible to reproduce, which is why both are pinned to stored values.
TEST(DeterministicRecoveryKeys, MatchTheVectorsAndDependOnTheWorkspace) {
    const auto& expected = recovery_vectors()["deterministic_keys"];
    const auto first = derive_workspace_keys_from_recovery(vector_key(), workspace_id());
    expect_same_keys(first, WorkspaceKeys(key32(expected["kek"].get<std::string>()),
                                          key32(expected["digest_key"].get<std::string>())));
    expect_same_keys(derive_workspace_keys_from_recovery(vector_key(), workspace_id()), *first);
    const auto other = derive_workspace_keys_from_recovery(vector_key(), workspace_id() + "-other");
    ASSERT_TRUE(other);
    // Both keys have to change with the workspace id; a digest key shared between workspaces would
    // pass the first check alone.
    EXPECT_NE(other->kek(), first->kek());
    EXPECT_NE(other->digest_key(), first->digest_key());
}

TEST(RecoveryCredential, OpensTheIndependentlySealedRecord) {
    const std::string credential = recovery_vectors()["credential"];
    const std::string record = recovery_vectors()["credential_record"];
    expect_same_keys(keys::recover_workspace_keys(record, credential), fixture_keys());
    // The decoded credential serves as the base key with no password hashing or salt in between,
    // so it opens the record directly under its use label.
    EXPECT_EQ(provider_inside(record, *keys::decode_array(credential), labels::kUseRecoveryCredentialKeyRecord),
              "portable-recovery");
}

TEST(RecoveryCredential, NewCredentialsSealAndOpenOnlyTheirOwnRecords) {
    const std::string credential = keys::recovery_credential();
    const std::string other = keys::recovery_credential();
    // 32 bytes fill eleven Base64 groups, the last with one padding character: 44.
    EXPECT_EQ(credential.size(), 44u);
    EXPECT_NE(credential, other);
    // From here on this variable hides the namespace of the same name, yet keys::... below still
    // compiles: a name before :: is looked up only among namespaces, types and templates.
    const WorkspaceKeys keys = WorkspaceKeys::generate();
    const auto sealed = keys::workspace_keys_from_recovery(keys, credential);
    ASSERT_TRUE(sealed);
    expect_same_keys(keys::recover_workspace_keys(*sealed, credential), keys);
    EXPECT_EQ(provider_inside(*sealed, *keys::decode_array(credential), labels::kUseRecoveryCredentialKeyRecord),
              "portable-recovery");
    expect_error(keys::recover_workspace_keys(*sealed, other), ErrorKind::Integrity, kTampered);
}

TEST(RecoveryCredential, MalformedCredentialsAreRefusedBeforeOpening) {
    const std::string record = recovery_vectors()["credential_record"];
    const std::string credential = recovery_vectors()["credential"];
    // Losing the last character removes the padding, so decoding itself fails. The 31-byte and
    // 33-byte values also encode to 44 characters, so the decoded length has to be checked, not
    // the text's length. Empty text decodes to zero bytes and fails on length too.
    const struct {
        std::string credential;
        std::string message;
    } cases[] = {
        {credential.substr(0, 43), "invalid base64 envelope"},
        {encode(Bytes(31, 7)), "key must be 32 bytes"},
        {encode(Bytes(33, 7)), "key must be 32 bytes"},
        {"", "key must be 32 bytes"},
    };
    // Sealing and opening must refuse a bad credential alike; a record sealed under one could not
    // be opened later.
    for (const auto& [text, message] : cases) {
        expect_error(keys::recover_workspace_keys(record, text), ErrorKind::Integrity, message);
        expect_error(keys::workspace_keys_from_recovery(fixture_keys(), text), ErrorKind::Integrity, message);
    }
    // C0 80 is an overlong encoding of the zero character, which UTF-8 forbids. It is sealed under
    // the right key, so the refusal comes from reading the contents.
    const auto base_key = keys::decode_array(credential);
    const auto not_utf8 = wrap_secret(Bytes{0xC0, 0x80}, *base_key, labels::kUseRecoveryCredentialKeyRecord);
    expect_error(keys::recover_workspace_keys(*not_utf8, credential), ErrorKind::Integrity,
                 "invalid recovery key record");
}

}  // namespace
