#pragma once

// open_secret piece by piece, so that a large record is never whole in
// memory: each `write` takes more of the record's Base64 text and hands what
// it could decrypt to the sink; `finish` checks the tag. Nothing the sink
// received may be trusted (or kept) unless `finish` succeeds.

#include <functional>
#include <string>
#include <string_view>

#include "crypto/aes_gcm_sealer.hpp"
#include "crypto/sealed.hpp"

namespace quenlatch_crypto {

class SecretReader {
public:
    using Sink = std::function<Result<void>(ByteView plaintext)>;

    SecretReader(BaseKey base_key, std::string_view use_label, Sink sink);
    ~SecretReader();
    SecretReader(const SecretReader&) = delete;
    SecretReader& operator=(const SecretReader&) = delete;

    Result<void> write(std::string_view text);
    Result<void> finish();

private:
    // Decoded record bytes: the header, then ciphertext, the last 16 held back as the tag.
    Result<void> take(ByteView bytes);
    Result<void> open(ByteView ciphertext);

    Key32 key_;
    std::string label_;
    Sink sink_;
    primitives::AesGcmOpener cipher_;
    std::string text_;  // the last group of text, which may hold padding
    Bytes header_;
    Bytes held_;
    Bytes decoded_;
    Bytes plaintext_;
};

}  // namespace quenlatch_crypto
