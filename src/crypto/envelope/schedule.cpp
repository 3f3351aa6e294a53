/*
 * Derives the envelope's keys and nonces, wraps and unwraps the data key, and builds the bytes
 * that the extent and manifest tags cover. The workspace key leads to a wrapping key that protects
 * the DEK, and the DEK leads to one key per label. Sealing and opening both rebuild these values
 * from the same inputs, so changing a byte of any of them makes existing envelopes unreadable.
 */
#include "schedule.hpp"

#include <algorithm>

#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "crypto/secure.hpp"
#include "protocol/json/writer.hpp"

namespace quenlatch_crypto::envelope {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

constexpr std::size_t kDekSize = 32;

void put_u64_be(std::uint8_t* out, std::uint64_t value) {
    // The highest byte goes first: 258 becomes six zero bytes, then 1, then 2.
    for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
}

}  // namespace

Key32 derive_key(const Key32& dek, std::string_view label) {
    // A label of 5 bytes gives 13 bytes of info: its length in 8, then the label itself.
    Bytes info(8 + label.size());
    put_u64_be(info.data(), label.size());
    std::copy(label.begin(), label.end(), info.begin() + 8);
    return primitives::hkdf_sha256(bytes_of(labels::kEnvelopeSalt), dek, info);
}

Key32 wrapping_key(const Key32& kek, std::string_view workspace_id) {
    return primitives::hkdf_sha256(bytes_of(workspace_id), kek, bytes_of(labels::kWrap));
}

Nonce12 deterministic_wrap_nonce(std::string_view workspace_id, std::string_view file_version) {
    const Digest32 digest =
        primitives::sha256({bytes_of(labels::kWrapNonce), bytes_of(workspace_id), bytes_of(file_version)});
    Nonce12 nonce{};
    std::copy_n(digest.begin(), nonce.size(), nonce.begin());
    return nonce;
}

Result<std::string> wrap_dek(const Key32& dek, const Key32& kek, std::string_view workspace_id,
                             std::string_view file_version) {
    Key32 key = wrapping_key(kek, workspace_id);
    primitives::AesGcm cipher;
    const bool key_ok = cipher.init(key, primitives::AesGcm::Direction::Encrypt);
    // Wiped before the outcome is tested, so the failure path is covered too.
    wipe(key.data(), key.size());
    if (!key_ok) return fail(ProtocolError::internal("invalid wrapping key"));
    std::array<std::uint8_t, kDekSize + kGcmTagSize> wrapped{};
    // The file version is bound as associated data, while the workspace id enters through the key
    // and the nonce. A wrap moved to another file version or workspace therefore fails to open.
    if (!cipher.seal(deterministic_wrap_nonce(workspace_id, file_version), bytes_of(file_version), dek,
                     wrapped.data()))
        return fail(ProtocolError::internal("DEK wrap failed"));
    return encode(wrapped);
}

Result<Key32> unwrap_dek(std::string_view wrapped, const Key32& kek, std::string_view workspace_id,
                         std::string_view file_version) {
    Key32 key = wrapping_key(kek, workspace_id);
    primitives::AesGcm cipher;
    const bool key_ok = cipher.init(key, primitives::AesGcm::Direction::Decrypt);
    wipe(key.data(), key.size());
    if (!key_ok) return fail(ProtocolError::integrity("invalid wrapping key"));
    const Nonce12 nonce = deterministic_wrap_nonce(workspace_id, file_version);
    QL_TRY(const Bytes sealed, decode(wrapped));
    // Input shorter than a tag gets an empty buffer, because the unsigned subtraction would
    // otherwise wrap to a huge size.
    Bytes dek(sealed.size() >= kGcmTagSize ? sealed.size() - kGcmTagSize : 0);
    WipeOnExit wipe_dek(dek);
    if (!cipher.open(nonce, bytes_of(file_version), sealed, dek.data()))
        return fail(ProtocolError::integrity("wrong workspace key or tampered DEK"));
    // Must come before the copy, which would run past the fixed-size key if the DEK were longer.
    if (dek.size() != kDekSize) return fail(ProtocolError::integrity("invalid DEK length"));
    Key32 out{};
    std::copy(dek.begin(), dek.end(), out.begin());
    return out;
}

Nonce12 extent_nonce(std::uint64_t index) {
    Nonce12 nonce{};
    std::copy(labels::kExtentNoncePrefix.begin(), labels::kExtentNoncePrefix.end(), nonce.begin());
    // The prefix and these 8 bytes must fit the 12-byte nonce, which leaves at most 4 for the
    // prefix. Distinct indexes give distinct nonces under one extent key.
    put_u64_be(nonce.data() + labels::kExtentNoncePrefix.size(), index);
    return nonce;
}

Bytes extent_ad(std::string_view workspace_id, std::string_view file_version, std::uint64_t index,
                std::uint64_t logical_length, std::uint64_t stored_length, std::string_view codec, bool final) {
    std::string text;
    quenlatch_protocol::json::Writer w(text);
    w.begin_array();
    w.unsigned_number(1);
    w.string(workspace_id);
    w.string(file_version);
    w.unsigned_number(index);
    w.unsigned_number(logical_length);
    w.unsigned_number(stored_length);
    w.string(codec);
    w.boolean(final);
    w.end_array();
    return Bytes(text.begin(), text.end());
}

std::string authenticate_manifest(const Manifest& manifest, const Key32& manifest_key) {
    Manifest unauthenticated = manifest;
    // The tag cannot cover itself, so it is blanked in a copy. The result is thus the same before
    // the field is set, as in sealing, and after, as in opening.
    unauthenticated.authentication.clear();
    const std::string text = canonical_text(unauthenticated);
    const Digest32 tag = primitives::hmac_sha256(manifest_key, {bytes_of(labels::kManifestTag), bytes_of(text)});
    return encode(tag);
}

}  // namespace quenlatch_crypto::envelope
