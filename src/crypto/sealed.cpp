#include "sealed.hpp"

#include <openssl/crypto.h>

#include "crypto/labels.hpp"
#include "crypto/secure.hpp"
#include "protocol/json/base64.hpp"

namespace quenlatch_crypto {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

Key32 cache_key(BaseKey base_key, std::string_view use_label) {
    return primitives::hmac_sha256(base_key, {bytes_of(labels::kSealingKey), bytes_of(use_label)});
}

Result<std::string> wrap_secret(ByteView plaintext, BaseKey base_key, std::string_view use_label) {
    Bytes record(kSealedRecordOverhead + plaintext.size());
    record[0] = kSealedRecordVersion;
    Nonce12 nonce{};
    if (auto drawn = fill_random(nonce); !drawn)
        return fail(ProtocolError::internal("randomness unavailable: " + drawn.error()));
    std::copy(nonce.begin(), nonce.end(), record.begin() + 1);

    Key32 key = cache_key(base_key, use_label);
    primitives::AesGcm cipher;
    const bool sealed = cipher.init(key, primitives::AesGcm::Direction::Encrypt) &&
                        cipher.seal(nonce, bytes_of(use_label), plaintext, record.data() + 1 + nonce.size());
    wipe(key.data(), key.size());
    if (!sealed) return fail(ProtocolError::internal("encryption failed"));
    return encode(record);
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
