/*
 * Wraps OpenSSL's hashing, MAC, key derivation and AES-256-GCM calls behind fixed-size arrays and
 * byte views. Algorithm objects are fetched on first use into function statics that all threads
 * share; contexts hold the running state, one per thread for the one-shot HMAC and HKDF, one per
 * object for the stream and cipher classes. A failing hash, MAC or derivation goes to fatal, while
 * a failing cipher step comes back as false. A GCM message must run in order: key, nonce,
 * associated data, text, tag. The three cipher classes share the helpers for these steps and
 * differ in when the key is set.
 */
#include "primitives.hpp"

#include <algorithm>
#include <climits>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include "aes_gcm_sealer.hpp"
#include "secure.hpp"

namespace quenlatch_crypto {

std::string lower_hex(ByteView bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // High half first: 0xa7 gives the digits at 10 and 7, "a7". The string already has its
        // full size, so both writes stay inside it.
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 15];
    }
    return out;
}

}  // namespace quenlatch_crypto

namespace quenlatch_crypto::primitives {
namespace {

// A failing hash or MAC over memory means the library itself is broken.
void require(int ok, const char* what) {
    // OpenSSL's calls here answer 1 for success. Callers also pass `ctx != nullptr && ...`, which
    // is 0 when the allocation failed, so the null context is never used and ends here too.
    if (ok != 1) fatal(what);
}

const EVP_MD* sha256_md() {
    // A function static is initialised once even when threads race for it. The fetched object is
    // never released, so contexts in any thread can go on using it. The same holds for the three
    // fetches below.
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (md == nullptr) fatal("OpenSSL has no SHA-256");
    return md;
}

EVP_MAC* hmac_mac() {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac == nullptr) fatal("OpenSSL has no HMAC");
    return mac;
}

EVP_KDF* hkdf_kdf() {
    static EVP_KDF* const kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (kdf == nullptr) fatal("OpenSSL has no HKDF");
    return kdf;
}

const EVP_CIPHER* aes_256_gcm() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    if (cipher == nullptr) fatal("OpenSSL has no AES-256-GCM");
    return cipher;
}

// EVP lengths are ints: long inputs go through in slices.
constexpr std::size_t kMaxSlice = std::size_t{1} << 30;

}  // namespace

void fetch_algorithms() {
    // Calling each accessor is enough to run its static initialiser; the returned pointers are not
    // needed.
    sha256_md();
    hmac_mac();
    hkdf_kdf();
    aes_256_gcm();
}

Digest32 sha256(std::initializer_list<ByteView> parts) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    require(ctx != nullptr && EVP_DigestInit_ex2(ctx, sha256_md(), nullptr), "SHA-256 init failed");
    // Parts run together without a boundary: {"ab", "c"} and {"a", "bc"} give the same digest. A
    // caller for whom the split matters must put it into the bytes. An empty list gives the digest
    // of empty input.
    for (ByteView part : parts) require(EVP_DigestUpdate(ctx, part.data(), part.size()), "SHA-256 failed");
    Digest32 out{};
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(ctx, out.data(), &length), "SHA-256 failed");
    EVP_MD_CTX_free(ctx);
    return out;
}

namespace {

// One context per thread with its digest already chosen: choosing it by name
// on every call costs more than a short MAC.
struct MacContext {
    EVP_MAC_CTX* ctx = nullptr;
    MacContext() {
        ctx = EVP_MAC_CTX_new(hmac_mac());
        // A mutable array because the OSSL_PARAM constructor takes a `char*`; the size 0 after it
        // tells OpenSSL to measure the string. The name is resolved while the parameters are set,
        // so the array need not outlive this constructor.
        char digest_name[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
            OSSL_PARAM_construct_end(),
        };
        require(ctx != nullptr && EVP_MAC_CTX_set_params(ctx, params), "HMAC init failed");
    }
    ~MacContext() { EVP_MAC_CTX_free(ctx); }
};

// The same arrangement for HKDF: only the digest is set here, while key, salt and info come with
// each derivation.
struct KdfContext {
    EVP_KDF_CTX* ctx = nullptr;
    KdfContext() {
        ctx = EVP_KDF_CTX_new(hkdf_kdf());
        char digest_name[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest_name, 0),
            OSSL_PARAM_construct_end(),
        };
        require(ctx != nullptr && EVP_KDF_CTX_set_params(ctx, params), "HKDF init failed");
    }
    ~KdfContext() { EVP_KDF_CTX_free(ctx); }
};

}  // namespace

Digest32 hmac_sha256(ByteView key, std::initializer_list<ByteView> parts) {
    thread_local MacContext mac;
    // Starts a new MAC on the thread's context. The null parameters leave the digest chosen in
    // MacContext in place; only the key is given anew.
    require(EVP_MAC_init(mac.ctx, key.data(), key.size(), nullptr), "HMAC init failed");
    for (ByteView part : parts) require(EVP_MAC_update(mac.ctx, part.data(), part.size()), "HMAC failed");
    Digest32 out{};
    std::size_t length = 0;
    require(EVP_MAC_final(mac.ctx, out.data(), &length, out.size()), "HMAC failed");
    return out;
}

// Each stream has its own context, so several can be open at once and hmac_sha256 can run on the
// same thread between two updates without disturbing them.
HmacSha256Stream::HmacSha256Stream(ByteView key) : ctx_(EVP_MAC_CTX_new(hmac_mac())) {
    char digest_name[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end(),
    };
    require(ctx_ != nullptr && EVP_MAC_init(ctx_, key.data(), key.size(), params), "HMAC init failed");
}

// A moved-from stream holds null, which EVP_MAC_CTX_free accepts.
HmacSha256Stream::~HmacSha256Stream() { EVP_MAC_CTX_free(ctx_); }

void HmacSha256Stream::update(ByteView bytes) {
    // Where the input is cut makes no difference: the result equals hmac_sha256 over the same key
    // and bytes.
    require(EVP_MAC_update(ctx_, bytes.data(), bytes.size()), "HMAC failed");
}

Digest32 HmacSha256Stream::finish() {
    Digest32 out{};
    std::size_t length = 0;
    require(EVP_MAC_final(ctx_, out.data(), &length, out.size()), "HMAC failed");
    return out;
}

Key32 hkdf_sha256(ByteView salt, ByteView input_key, ByteView info) {
    thread_local KdfContext kdf;
    // OSSL_PARAM wants mutable pointers; HKDF only reads them.
    auto octets = [](const char* name, ByteView bytes) {
        return OSSL_PARAM_construct_octet_string(name, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
    };
    // OpenSSL finds the entries by name, so their order is free, but the end marker must come
    // last. No mode is given, which leaves HKDF at its default, extract then expand.
    const OSSL_PARAM params[] = {
        octets(OSSL_KDF_PARAM_KEY, input_key),
        octets(OSSL_KDF_PARAM_SALT, salt),
        octets(OSSL_KDF_PARAM_INFO, info),
        OSSL_PARAM_construct_end(),
    };
    Key32 out{};
    // The output length is taken from the array: 32 bytes, exactly one SHA-256 block of expansion.
    require(EVP_KDF_derive(kdf.ctx, out.data(), out.size(), params), "HKDF failed");
    return out;
}

AesGcm::AesGcm() : ctx_(EVP_CIPHER_CTX_new()) {
    if (ctx_ == nullptr) fatal("out of memory for a cipher context");
}

AesGcm::~AesGcm() { EVP_CIPHER_CTX_free(ctx_); }

bool AesGcm::init(const Key32& key, Direction direction) {
    // Sets the key without a nonce, so this must succeed before the first seal or open. Those two
    // pass the direction again along with each nonce.
    return EVP_CipherInit_ex2(ctx_, aes_256_gcm(), key.data(), nullptr, direction == Direction::Encrypt ? 1 : 0,
                              nullptr) == 1;
}

namespace {

bool feed_associated_data(EVP_CIPHER_CTX* ctx, ByteView data) {
    for (std::size_t done = 0; done < data.size();) {
        // A slice of at most 2^30 bytes fits an int. An input of 2^30 + 5 bytes goes through as
        // 1073741824 bytes, then 5.
        const std::size_t slice = std::min(kMaxSlice, data.size() - done);
        int written = 0;
        // The null output marks the bytes as associated data: they count towards the tag but
        // produce no output. They must therefore be fed after the nonce and before any text.
        if (EVP_CipherUpdate(ctx, nullptr, &written, data.data() + done, static_cast<int>(slice)) != 1) return false;
        done += slice;
    }
    return true;
}

bool transform(EVP_CIPHER_CTX* ctx, ByteView in, std::uint8_t* out) {
    for (std::size_t done = 0; done < in.size();) {
        const std::size_t slice = std::min(kMaxSlice, in.size() - done);
        int written = 0;
        // Encrypts or decrypts according to the direction the context was started with. GCM writes
        // as many bytes as it reads, so `done` serves as the offset on both sides, and working in
        // place never overwrites input still to be read.
        if (EVP_CipherUpdate(ctx, out + done, &written, in.data() + done, static_cast<int>(slice)) != 1) return false;
        done += slice;
    }
    return true;
}

bool begin_seal(EVP_CIPHER_CTX* ctx, const Nonce12& nonce, ByteView associated_data) {
    // Null cipher and key keep those already in the context; only the nonce is new. A nonce must
    // never repeat under the same key, or GCM loses both secrecy and authenticity; nothing here
    // checks that. Twelve bytes is GCM's default length, so none is set.
    return EVP_CipherInit_ex2(ctx, nullptr, nullptr, nonce.data(), 1, nullptr) == 1 &&
           feed_associated_data(ctx, associated_data);
}

bool finish_seal(EVP_CIPHER_CTX* ctx, std::uint8_t* tag) {
    int written = 0;
    // The final step writes no text in GCM, so `tag` only serves as a valid address there; the 16
    // bytes arrive with the second call, which works only after the first.
    return EVP_CipherFinal_ex(ctx, tag, &written) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kGcmTagSize, tag) == 1;
}

// `tag` is copied: OpenSSL's ctrl takes a mutable pointer.
bool finish_open(EVP_CIPHER_CTX* ctx, const std::uint8_t* tag) {
    std::array<std::uint8_t, kGcmTagSize> copy{};
    std::copy(tag, tag + kGcmTagSize, copy.begin());
    std::uint8_t none[kGcmTagSize];
    int written = 0;
    // The expected tag must be in place before the final step, because that step does the
    // comparison and fails on a mismatch.
    return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kGcmTagSize, copy.data()) == 1 &&
           EVP_CipherFinal_ex(ctx, none, &written) == 1;
}

}  // namespace

bool AesGcm::seal(const Nonce12& nonce, ByteView associated_data, ByteView in, std::uint8_t* out) {
    // Five bytes of input give 21 of output, the tag starting at out + 5. The chain stops at the
    // first failure, which can leave `out` partly written.
    return begin_seal(ctx_, nonce, associated_data) && transform(ctx_, in, out) && finish_seal(ctx_, out + in.size());
}

AesGcmSealer::AesGcmSealer() : ctx_(EVP_CIPHER_CTX_new()) {
    if (ctx_ == nullptr) fatal("out of memory for a cipher context");
}

AesGcmSealer::~AesGcmSealer() { EVP_CIPHER_CTX_free(ctx_); }

// Takes the key with every message, unlike AesGcm. Then come any number of updates and one finish,
// which gives the tag separately instead of appending it.
bool AesGcmSealer::begin(const Key32& key, const Nonce12& nonce, ByteView associated_data) {
    return EVP_CipherInit_ex2(ctx_, aes_256_gcm(), key.data(), nullptr, 1, nullptr) == 1 &&
           begin_seal(ctx_, nonce, associated_data);
}

bool AesGcmSealer::update(ByteView in, std::uint8_t* out) { return transform(ctx_, in, out); }

bool AesGcmSealer::finish(std::uint8_t* tag) { return finish_seal(ctx_, tag); }

AesGcmOpener::AesGcmOpener() : ctx_(EVP_CIPHER_CTX_new()) {
    if (ctx_ == nullptr) fatal("out of memory for a cipher context");
}

AesGcmOpener::~AesGcmOpener() { EVP_CIPHER_CTX_free(ctx_); }

bool AesGcmOpener::begin(const Key32& key, const Nonce12& nonce, ByteView associated_data) {
    return EVP_CipherInit_ex2(ctx_, aes_256_gcm(), key.data(), nonce.data(), 0, nullptr) == 1 &&
           feed_associated_data(ctx_, associated_data);
}

// Plaintext is handed out before the tag has been checked: the caller must hold it back until
// finish returns true.
bool AesGcmOpener::update(ByteView in, std::uint8_t* out) { return transform(ctx_, in, out); }

bool AesGcmOpener::finish(const std::uint8_t* tag) { return finish_open(ctx_, tag); }

bool AesGcm::open(const Nonce12& nonce, ByteView associated_data, ByteView sealed, std::uint8_t* out) {
    // Without this check the subtraction below would wrap around. Exactly 16 bytes is an empty
    // message, whose tag is still verified.
    if (sealed.size() < kGcmTagSize) return false;
    const ByteView ciphertext = sealed.first(sealed.size() - kGcmTagSize);
    return EVP_CipherInit_ex2(ctx_, nullptr, nullptr, nonce.data(), 0, nullptr) == 1 &&
           feed_associated_data(ctx_, associated_data) && transform(ctx_, ciphertext, out) &&
           finish_open(ctx_, sealed.data() + ciphertext.size());
}

}  // namespace quenlatch_crypto::primitives
