/*
 * Holds a workspace's two secret keys and turns them into content ids, key checks and the JSON key
 * record that the providers store. A record goes out through seal_key_record, either as it is or
 * sealed by wrap_key_record, and comes back through from_key_record, which accepts it only if its
 * version, key sizes and key check hold. Key bytes are wiped from working buffers once they have
 * been copied onward, and a WorkspaceKeys object clears itself when destroyed or moved from.
 */
#include "workspace_keys.hpp"

#include <algorithm>

#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "crypto/secure.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/utf8.hpp"

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_crypto::keys::KeyRecord> {
    using T = quenlatch_crypto::keys::KeyRecord;
    static constexpr std::string_view name = "KeyRecord";
    // Names and order of the stored record. seal_key_record fills KeyRecord by position, so the
    // struct's member order has to stay in step with its initializer.
    static constexpr auto fields = Fields{
        field("format_version", &T::format_version),
        field("kek", &T::kek),
        field("digest_key", &T::digest_key),
        field("provider", &T::provider),
        field("key_check", &T::key_check),
    };
};

}  // namespace quenlatch_protocol::json

namespace quenlatch_crypto::keys {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

constexpr std::uint32_t kKeyRecordVersion = 1;

// Clears the members tied to the keys; the version and the provider name are not secret.
void wipe_record(KeyRecord& record) {
    wipe(record.kek);
    wipe(record.digest_key);
    wipe(record.key_check);
}

bool all_zero(const Key32& key) {
    return std::all_of(key.begin(), key.end(), [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

WorkspaceKeys::~WorkspaceKeys() {
    wipe(kek_.data(), kek_.size());
    wipe(digest_key_.data(), digest_key_.size());
}

// Key32 is a plain array, so moving it copies the bytes. Without the explicit wipes the source
// would keep a second live copy of the keys.
WorkspaceKeys::WorkspaceKeys(WorkspaceKeys&& other) noexcept : kek_(other.kek_), digest_key_(other.digest_key_) {
    wipe(other.kek_.data(), other.kek_.size());
    wipe(other.digest_key_.data(), other.digest_key_.size());
}

WorkspaceKeys& WorkspaceKeys::operator=(WorkspaceKeys&& other) noexcept {
    // Without this test a self-move would wipe the object's own keys.
    if (this != &other) {
        kek_ = other.kek_;
        digest_key_ = other.digest_key_;
        wipe(other.kek_.data(), other.kek_.size());
        wipe(other.digest_key_.data(), other.digest_key_.size());
    }
    return *this;
}

WorkspaceKeys WorkspaceKeys::generate() {
    Key32 kek{};
    Key32 digest_key{};
    // The two keys are drawn separately, so neither can be worked out from the other. The function
    // has no error result, so a failed draw ends the process instead of returning weak keys.
    if (!fill_random(kek) || !fill_random(digest_key)) fatal("OS randomness is required");
    WorkspaceKeys keys(kek, digest_key);
    wipe(kek.data(), kek.size());
    wipe(digest_key.data(), digest_key.size());
    return keys;
}

// The same bytes give the same id within a workspace, while another digest key gives a different
// one. The label goes in first and keeps these MACs apart from other uses of the key.
std::string WorkspaceKeys::content_id(ByteView bytes) const {
    return lower_hex(primitives::hmac_sha256(digest_key_, {bytes_of(labels::kContentId), bytes}));
}

WorkspaceKeys::ContentIdStream WorkspaceKeys::content_id_stream() const {
    primitives::HmacSha256Stream mac(digest_key_);
    // Feeding the label first is what makes the stream agree with content_id: updates "ab" and "c"
    // finish with the id of "abc".
    mac.update(bytes_of(labels::kContentId));
    return ContentIdStream(std::move(mac));
}

std::string WorkspaceKeys::ContentIdStream::finish() { return lower_hex(mac_.finish()); }

std::string key_check(const WorkspaceKeys& keys, std::string_view purpose, std::uint64_t version) {
    std::array<std::uint8_t, 8> version_bytes{};
    for (std::size_t i = 0; i < version_bytes.size(); ++i)
        version_bytes[i] = static_cast<std::uint8_t>(version >> (56 - 8 * i));
    const Digest32 tag =
        primitives::hmac_sha256(keys.kek(), {bytes_of(labels::kKeyCheck), bytes_of(purpose), version_bytes});
    return encode(ByteView(tag).first(16));
}

std::string key_check(const WorkspaceKeys& keys) {
    return key_check(keys, labels::kKeyCheckPurpose, labels::kKeyCheckVersion);
}

Result<Key32> decode_array(std::string_view text) {
    QL_TRY(Bytes bytes, decode(text));
    WipeOnExit wipe_bytes(bytes);
    // Must precede the copy, which would run past the 32-byte array on longer input.
    if (bytes.size() != 32) return fail(ProtocolError::integrity("key must be 32 bytes"));
    Key32 key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

std::string WorkspaceKeys::seal_key_record(std::string_view provider) const {
    KeyRecord record{kKeyRecordVersion, encode(kek_), encode(digest_key_), std::string(provider), key_check(*this)};
    std::string text;
    // With 44 characters per key, 24 for the check and the longest provider name,
    // "passphrase-argon2id", the record takes 205 bytes and fits.
    text.reserve(256);  // one buffer, no stray copies of the keys from growing
    quenlatch_protocol::json::append_compact(text, record);
    wipe_record(record);
    return text;
}

// Parses, checks the version, decodes both keys, then verifies them. Text that is not JSON, is not
// an object or does not read as a KeyRecord gives one shared message.
Result<WorkspaceKeys> WorkspaceKeys::from_key_record(std::string_view text) {
    namespace json = quenlatch_protocol::json;
    const auto invalid = [] { return fail(ProtocolError::integrity("invalid key record")); };
    auto document = json::Document::parse(text);
    if (!document || !document->root().is_object()) return invalid();
    auto read = json::read<KeyRecord>(document->root());
    if (!read) return invalid();
    KeyRecord& record = *read;
    // A guard object covers each later return. It is declared after `read` and so destroyed before
    // it, while the record still exists.
    struct WipeRecord {
        KeyRecord& record;
        ~WipeRecord() { wipe_record(record); }
    } wipe_on_exit{record};

    if (record.format_version != kKeyRecordVersion)
        return fail(ProtocolError::integrity("unsupported key record version"));
    QL_TRY(Key32 kek, decode_array(record.kek));
    QL_TRY(Key32 digest_key, decode_array(record.digest_key));
    WorkspaceKeys keys(kek, digest_key);
    wipe(kek.data(), kek.size());
    wipe(digest_key.data(), digest_key.size());
    // Recomputed from the decoded kek, so a damaged kek is caught before use. The constant-time
    // comparison does not reveal through timing how many characters matched.
    if (!constant_time_eq(key_check(keys), record.key_check))
        return fail(ProtocolError::integrity("workspace key record check failed"));
    // A separate test, because an all-zero kek stored with its own matching check would pass the
    // one above.
    if (all_zero(keys.kek()) || all_zero(keys.digest_key()))
        return fail(ProtocolError::integrity("all-zero workspace keys are forbidden"));
    return keys;
}

Result<std::string> wrap_key_record(const WorkspaceKeys& keys, std::string_view provider, BaseKey base_key,
                                    std::string_view use_label) {
    std::string record = keys.seal_key_record(provider);
    auto sealed = wrap_secret(bytes_of(record), base_key, use_label);
    // The plain record is cleared before returning, whether or not sealing succeeded; the base key
    // remains the caller's to wipe.
    wipe(record);
    return sealed;
}

Result<WorkspaceKeys> open_key_record(std::string_view sealed, BaseKey base_key, std::string_view use_label,
                                      std::string_view not_utf8) {
    QL_TRY(Bytes opened, open_secret(sealed, base_key, use_label));
    WipeOnExit wipe_opened(opened);
    // Only a view of the opened bytes, so no second plain copy arises; they are wiped once the
    // result has been built.
    const std::string_view record(reinterpret_cast<const char*>(opened.data()), opened.size());
    if (!quenlatch_protocol::utf8::is_valid(record)) return fail(ProtocolError::integrity(std::string(not_utf8)));
    return WorkspaceKeys::from_key_record(record);
}

}  // namespace quenlatch_crypto::keys
