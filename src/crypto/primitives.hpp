#pragma once

// The OpenSSL 3 EVP primitives of this library: SHA-256, HMAC-SHA-256,
// HKDF-SHA-256 and AES-256-GCM. Algorithms are fetched once per process.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace quenlatch_crypto {

using Key32 = std::array<std::uint8_t, 32>;
using Digest32 = std::array<std::uint8_t, 32>;
using ByteView = std::span<const std::uint8_t>;
using Nonce12 = std::array<std::uint8_t, 12>;

inline constexpr std::size_t kGcmTagSize = 16;

inline ByteView bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Two lower-case hexadecimal digits per byte.
std::string lower_hex(ByteView bytes);

namespace primitives {

// Fetches them all now. The first fetch of a process builds OpenSSL's table
// of algorithm names, about a million instructions: a caller with a thread
// to spare fetches them there before it needs them.
void fetch_algorithms();

// Hashes and MACs over the concatenation of `parts`, with no framing.
Digest32 sha256(std::initializer_list<ByteView> parts);
Digest32 hmac_sha256(ByteView key, std::initializer_list<ByteView> parts);
// HMAC-SHA-256 fed in pieces, for input that arrives over time.
class HmacSha256Stream {
public:
    explicit HmacSha256Stream(ByteView key);
    ~HmacSha256Stream();
    HmacSha256Stream(HmacSha256Stream&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }
    HmacSha256Stream& operator=(HmacSha256Stream&&) = delete;
    HmacSha256Stream(const HmacSha256Stream&) = delete;
    HmacSha256Stream& operator=(const HmacSha256Stream&) = delete;

    void update(ByteView bytes);
    // The stream takes no more input afterwards.
    Digest32 finish();

private:
    EVP_MAC_CTX* ctx_;
};

// Extract-then-expand, 32 bytes of output.
Key32 hkdf_sha256(ByteView salt, ByteView input_key, ByteView info);

// One AES-256-GCM key for many messages: the key schedule is set once,
// each message only sets its nonce.
class AesGcm {
public:
    enum class Direction : bool { Decrypt, Encrypt };

    AesGcm();
    ~AesGcm();
    AesGcm(const AesGcm&) = delete;
    AesGcm& operator=(const AesGcm&) = delete;

    // False when the cipher refuses the key.
    bool init(const Key32& key, Direction direction);
    // `out` has room for in.size() + 16 bytes: the ciphertext, then the tag.
    // `in` and `out` may start at the same address.
    bool seal(const Nonce12& nonce, ByteView associated_data, ByteView in, std::uint8_t* out);
    // `sealed` is ciphertext then tag; `out` receives sealed.size() - 16 bytes.
    // False when the tag does not verify (nothing in `out` may then be used).
    bool open(const Nonce12& nonce, ByteView associated_data, ByteView sealed, std::uint8_t* out);

private:
    EVP_CIPHER_CTX* ctx_;
};

}  // namespace primitives
}  // namespace quenlatch_crypto
