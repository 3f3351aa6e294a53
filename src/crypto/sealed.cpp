#include "sealed.hpp"

#include <algorithm>
#include <array>

#include <openssl/crypto.h>

#include "crypto/labels.hpp"
#include "crypto/secret_writer.hpp"
#include "crypto/secure.hpp"
#include "protocol/json/base64.hpp"

namespace quenlatch_crypto {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

Key32 cache_key(BaseKey base_key, std::string_view use_label) {
    return primitives::hmac_sha256(base_key, {bytes_of(labels::kSealingKey), bytes_of(use_label)});
}

Result<std::string> wrap_secret(ByteView plaintext, BaseKey base_key, std::string_view use_label) {
    std::string out;
    out.reserve((kSealedRecordOverhead + plaintext.size() + 2) / 3 * 4);
    SecretWriter writer(out);
    QL_CHECK(writer.begin(base_key, use_label));
    QL_CHECK(writer.write(plaintext));
    QL_CHECK(writer.finish());
    return out;
}

Result<void> SecretWriter::begin(BaseKey base_key, std::string_view use_label) {
    Nonce12 nonce{};
    if (auto drawn = fill_random(nonce); !drawn)
        return fail(ProtocolError::internal("randomness unavailable: " + drawn.error()));
    Key32 key = cache_key(base_key, use_label);
    const bool ready = cipher_.begin(key, nonce, bytes_of(use_label));
    wipe(key.data(), key.size());
    if (!ready) return fail(ProtocolError::internal("encryption failed"));
    const std::uint8_t version = kSealedRecordVersion;
    encode(ByteView(&version, 1));
    encode(nonce);
    return {};
}

Result<void> SecretWriter::write(ByteView plaintext) {
    // A bounded buffer whatever the plaintext's size.
    constexpr std::size_t kSlice = std::size_t{1} << 20;
    for (std::size_t done = 0; done < plaintext.size();) {
        const ByteView slice = plaintext.subspan(done, std::min(kSlice, plaintext.size() - done));
        ciphertext_.resize(slice.size());
        if (!cipher_.update(slice, ciphertext_.data())) return fail(ProtocolError::internal("encryption failed"));
        encode(ciphertext_);
        done += slice.size();
    }
    return {};
}

Result<void> SecretWriter::finish() {
    std::array<std::uint8_t, kGcmTagSize> tag{};
    if (!cipher_.finish(tag.data())) return fail(ProtocolError::internal("encryption failed"));
    encode(tag);
    quenlatch_protocol::base64::encode_to(out_, carry_);
    carry_.clear();
    return {};
}

void SecretWriter::encode(ByteView bytes) {
    if (!carry_.empty()) {
        while (carry_.size() < 3 && !bytes.empty()) {
            carry_.push_back(bytes.front());
            bytes = bytes.subspan(1);
        }
        if (carry_.size() < 3) return;
        quenlatch_protocol::base64::encode_to(out_, carry_);
        carry_.clear();
    }
    const std::size_t whole = bytes.size() / 3 * 3;
    quenlatch_protocol::base64::encode_to(out_, bytes.first(whole));
    carry_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end());
}

Result<Bytes> open_secret(std::string_view sealed, BaseKey base_key, std::string_view use_label) {
    QL_TRY(const Bytes record, decode(sealed));
    if (record.size() < kSealedRecordOverhead || record[0] != kSealedRecordVersion)
        return fail(ProtocolError::integrity("invalid sealed record"));
    Nonce12 nonce{};
    std::copy(record.begin() + 1, record.begin() + 1 + nonce.size(), nonce.begin());

    Key32 key = cache_key(base_key, use_label);
    primitives::AesGcm cipher;
    Bytes plaintext(record.size() - kSealedRecordOverhead);
    const bool opened = cipher.init(key, primitives::AesGcm::Direction::Decrypt) &&
                        cipher.open(nonce, bytes_of(use_label), ByteView(record).subspan(1 + nonce.size()),
                                    plaintext.data());
    wipe(key.data(), key.size());
    if (!opened) {
        wipe(plaintext);
        return fail(ProtocolError::integrity("wrong recovery credential or tampered sealed record"));
    }
    return plaintext;
}

std::string encode(ByteView bytes) { return quenlatch_protocol::base64::encode(bytes); }

Result<Bytes> decode(std::string_view text) {
    auto decoded = quenlatch_protocol::base64::decode(text);
    if (!decoded) return fail(ProtocolError::integrity("invalid base64 envelope"));
    return std::move(*decoded);
}

bool constant_time_eq(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quenlatch_crypto
