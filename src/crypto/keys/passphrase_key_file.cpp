/*
 * Builds and opens the JSON text that holds a workspace's key record sealed under a passphrase.
 * Writing draws a salt, derives a key from passphrase and salt, seals the record under it and
 * keeps the salt beside the envelope; reading takes the salt back out, derives the same key and
 * opens the envelope. Both directions must use the same derivation and the same use label, or
 * existing files stop opening.
 */
#include "passphrase_key_file.hpp"

#include <optional>

#include "crypto/argon2id.hpp"
#include "crypto/keys/key_files.hpp"
#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "crypto/secure.hpp"
#include "protocol/json/codec.hpp"

namespace {

// Members in name order, as the file is written.
struct PassphraseKeyFile {
    // The sealed key record, as wrap_key_record returns it.
    std::string envelope;
    std::string kdf;
    // Base64 of the 16 salt bytes, 24 characters. It is stored in the clear because the key cannot
    // be derived again without it.
    std::string salt;
    std::uint32_t version = 0;
};

}  // namespace

namespace quenlatch_protocol::json {

template <>
struct Schema<PassphraseKeyFile> {
    using T = PassphraseKeyFile;
    static constexpr std::string_view name = "PassphraseKeyFile";
    // These names are the file format. The reader looks up "salt" and "envelope" by literal text,
    // so a rename here must be matched there and would still leave older files unreadable.
    static constexpr auto fields = Fields{
        field("envelope", &T::envelope),
        field("kdf", &T::kdf),
        field("salt", &T::salt),
        field("version", &T::version),
    };
};

}  // namespace quenlatch_protocol::json

namespace quenlatch_crypto::keys {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
namespace json = quenlatch_protocol::json;

namespace {

constexpr std::size_t kSaltBytes = 16;

// The same passphrase and salt give the same key, which is what lets a file be opened again. A
// failed derivation is Unavailable rather than Integrity, as it says nothing about the file. The
// caller owns the returned key and wipes it.
Result<Key32> passphrase_key(std::string_view passphrase, ByteView salt) {
    auto key = argon2id(bytes_of(passphrase), salt);
    if (!key) return fail(ProtocolError::unavailable("Argon2id failed: " + key.error()));
    return *key;
}

// A member's string value; none when the document is not an object or the
// member is missing or not a string.
std::optional<std::string_view> string_member(const json::Value& document, std::string_view name) {
    if (!document.is_object()) return std::nullopt;
    // The first member reached with this name decides: if it is not a string the answer is none,
    // and later duplicates are not tried.
    for (auto member : document)
        if (member.key == name) return member.value.is_string() ? std::optional(member.value.string()) : std::nullopt;
    return std::nullopt;
}

}  // namespace

Result<std::string> passphrase_key_file_text(const WorkspaceKeys& keys, std::string_view passphrase) {
    // A new salt per call means that storing the same keys twice under one passphrase still uses
    // two different sealing keys.
    std::array<std::uint8_t, kSaltBytes> salt{};
    if (auto drawn = fill_random(salt); !drawn)
        return fail(ProtocolError::unavailable("randomness unavailable: " + drawn.error()));
    QL_TRY(Key32 key, passphrase_key(passphrase, salt));
    auto envelope = wrap_key_record(keys, kPassphraseProviderName, key, labels::kUsePassphraseKeyRecord);
    // Wiped before the result is tested, so a failed seal leaves no key behind either.
    wipe(key.data(), key.size());
    if (!envelope) return fail(std::move(envelope).error());
    return json::to_compact(PassphraseKeyFile{std::move(*envelope), "argon2id", encode(salt), 1});
}

Result<WorkspaceKeys> open_passphrase_key_file(std::string_view text, std::string_view passphrase) {
    auto document = json::Document::parse(text);
    if (!document) return fail(ProtocolError::integrity("invalid passphrase record"));
    const json::Value root = document->root();
    // Looked up before the derivation, so a document without a salt fails before the costly
    // Argon2id run.
    const auto salt_text = string_member(root, "salt");
    if (!salt_text) return fail(ProtocolError::integrity("missing salt"));
    QL_TRY(const Bytes salt, decode(*salt_text));
    QL_TRY(Key32 key, passphrase_key(passphrase, salt));
    const auto envelope = string_member(root, "envelope");
    // The derived key already exists at this point, so this early return needs a wipe of its own.
    if (!envelope) {
        wipe(key.data(), key.size());
        return fail(ProtocolError::integrity("missing envelope"));
    }
    auto opened = open_key_record(*envelope, key, labels::kUsePassphraseKeyRecord, "invalid passphrase key data");
    wipe(key.data(), key.size());
    return opened;
}

}  // namespace quenlatch_crypto::keys
