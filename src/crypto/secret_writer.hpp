#pragma once

// wrap_secret's text made piece by piece, so that a large plaintext is never
// whole in memory: each `write` appends to `out` the Base64 text of what it
// could complete, `finish` the rest with the tag. The caller may take text
// out of `out` between calls.

#include <string>
#include <string_view>

#include "crypto/aes_gcm_sealer.hpp"
#include "crypto/sealed.hpp"

namespace quenlatch_crypto {

class SecretWriter {
public:
    explicit SecretWriter(std::string& out) : out_(out) {}
    Result<void> begin(BaseKey base_key, std::string_view use_label);
    Result<void> write(ByteView plaintext);
    Result<void> finish();

private:
    // Encodes whole groups of three bytes; up to two wait for the next call.
    void encode(ByteView bytes);

    primitives::AesGcmSealer cipher_;
    std::string& out_;
    Bytes ciphertext_;
    Bytes carry_;
};

}  // namespace quenlatch_crypto
