#pragma once

// AES-256-GCM sealing and opening piece by piece, for records too large to
// hold whole: the same bytes and tag as one AesGcm::seal or open over all the
// pieces.

#include <cstdint>

#include "crypto/primitives.hpp"

namespace quenlatch_crypto::primitives {

class AesGcmSealer {
public:
    AesGcmSealer();
    ~AesGcmSealer();
    AesGcmSealer(const AesGcmSealer&) = delete;
    AesGcmSealer& operator=(const AesGcmSealer&) = delete;

    // False when the cipher refuses the key.
    bool begin(const Key32& key, const Nonce12& nonce, ByteView associated_data);
    // `out` receives in.size() bytes.
    bool update(ByteView in, std::uint8_t* out);
    // Writes the 16-byte tag.
    bool finish(std::uint8_t* tag);

private:
    EVP_CIPHER_CTX* ctx_;
};

class AesGcmOpener {
public:
    AesGcmOpener();
    ~AesGcmOpener();
    AesGcmOpener(const AesGcmOpener&) = delete;
    AesGcmOpener& operator=(const AesGcmOpener&) = delete;

    // False when the cipher refuses the key.
    bool begin(const Key32& key, const Nonce12& nonce, ByteView associated_data);
    // `out` receives in.size() bytes, to be used only once `finish` says yes.
    bool update(ByteView in, std::uint8_t* out);
    // False when the 16-byte tag does not verify.
    bool finish(const std::uint8_t* tag);

private:
    EVP_CIPHER_CTX* ctx_;
};

}  // namespace quenlatch_crypto::primitives
