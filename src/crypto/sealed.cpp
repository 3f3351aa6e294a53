/*
 * Turns a secret into one sealed Base64 record and back, either in one call or piece by piece. A
 * record is a version byte, a 12-byte nonce, the ciphertext and a 16-byte tag. wrap_secret drives
 * a SecretWriter through begin, write and finish; open_secret decodes and opens a whole record,
 * while SecretReader passes plaintext to its sink as text arrives and checks the tag at the end.
 * Both directions derive the key with cache_key and authenticate the use label, so sealing and
 * opening must be given the same base key and label.
 */
#include "sealed.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include <openssl/crypto.h>

#include "crypto/envelope/parallel.hpp"
#include "crypto/labels.hpp"
#include "crypto/secret_reader.hpp"
#include "crypto/secret_writer.hpp"
#include "crypto/secure.hpp"
#include "protocol/json/base64.hpp"

namespace quenlatch_crypto {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

// HMAC-SHA-256 keyed by the base key over a fixed label and the use label, so another use gives
// another key. The result is a plain array that its holder has to wipe.
Key32 cache_key(BaseKey base_key, std::string_view use_label) {
    return primitives::hmac_sha256(base_key, {bytes_of(labels::kSealingKey), bytes_of(use_label)});
}

Result<std::string> wrap_secret(ByteView plaintext, BaseKey base_key, std::string_view use_label) {
    std::string out;
    // The exact Base64 size, rounded up to whole groups: 10 bytes of plaintext make a 39-byte
    // record, and (39 + 2) / 3 * 4 is 52 characters.
    out.reserve((kSealedRecordOverhead + plaintext.size() + 2) / 3 * 4);
    SecretWriter writer(out);
    QL_CHECK(writer.begin(base_key, use_label));
    QL_CHECK(writer.write(plaintext));
    QL_CHECK(writer.finish());
    return out;
}

// Has to run before any write, since it keys the cipher and puts out the header. The 13 header
// bytes become 16 characters, and one byte waits in carry_ for the ciphertext.
Result<void> SecretWriter::begin(BaseKey base_key, std::string_view use_label) {
    // The same base key and label give the same key each time, and GCM must not repeat a nonce
    // under one key, so each record draws its own.
    Nonce12 nonce{};
    if (auto drawn = fill_random(nonce); !drawn)
        return fail(ProtocolError::internal("randomness unavailable: " + drawn.error()));
    Key32 key = cache_key(base_key, use_label);
    const bool ready = cipher_.begin(key, nonce, bytes_of(use_label));
    // Wiped before the result is looked at, so that the failure path leaves no key on the stack
    // either.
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
    // The ciphertext is as long as the plaintext, so one buffer of at most 1 MiB serves each
    // slice: 2.5 MiB goes through as 1, 1 and 0.5 MiB. Empty input adds nothing.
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
    // The tag has to pass through encode before the carry is flushed. The flush may add padding,
    // which can stand only at the very end: a 40-byte record leaves one byte here and ends in
    // "==".
    encode(tag);
    quenlatch_protocol::base64::encode_to(out_, carry_);
    carry_.clear();
    return {};
}

// Keeps the output free of padding until finish. With two bytes carried and five arriving, the
// first completes a group, the next three are encoded and the last is carried.
void SecretWriter::encode(ByteView bytes) {
    if (!carry_.empty()) {
        while (carry_.size() < 3 && !bytes.empty()) {
            carry_.push_back(bytes.front());
            bytes = bytes.subspan(1);
        }
        // The input ran out before the group was full; encoding it now would put padding in the
        // middle of the text.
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
    // The size check comes first so that record[0] exists and the subtraction for the plaintext
    // size cannot wrap. A record of exactly 29 bytes holds an empty plaintext.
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
        // The buffer may hold unauthenticated output, so it is cleared. A wrong key, a wrong label
        // and a changed byte all fail the same tag check, hence the one message.
        wipe(plaintext);
        return fail(ProtocolError::integrity("wrong recovery credential or tampered sealed record"));
    }
    return plaintext;
}

namespace {

constexpr std::size_t kRecordHeader = 1 + 12;

Result<void> base64_refused() { return fail(ProtocolError::integrity("invalid base64 envelope")); }

}  // namespace

// The key and a copy of the label are kept because the cipher can start only once the whole header
// has arrived, perhaps several writes later.
SecretReader::SecretReader(BaseKey base_key, std::string_view use_label, Sink sink)
    : key_(cache_key(base_key, use_label)), label_(use_label), sink_(std::move(sink)) {}

SecretReader::~SecretReader() {
    wipe(key_.data(), key_.size());
    wipe(plaintext_);
}

Result<void> SecretReader::write(std::string_view text) {
    // The carried group is completed first; with more text after it, it holds no padding.
    while (!text_.empty() && text_.size() < 4 && !text.empty()) {
        text_ += text.front();
        text.remove_prefix(1);
    }
    // A group completed just now still waits, because it may be the last one and hold padding.
    if (text.empty()) return {};
    // Holds back one to four characters, never none, so finish always gets the final group. After
    // a first write of 10 characters, 8 are decoded and 2 wait.
    const std::size_t keep = text.size() % 4 == 0 ? 4 : text.size() % 4;
    const std::string_view body = text.substr(0, text.size() - keep);
    // text_ is empty or a full group here, so this is the exact output size and the parts below
    // can each write to their own range.
    decoded_.resize((text_.size() + body.size()) / 4 * 3);
    std::uint8_t* out = decoded_.data();
    if (!text_.empty()) {
        if (!quenlatch_protocol::base64::decode_groups(text_, out)) return base64_refused();
        out += 3;
    }
    // Long text is decoded on every core, in parts of whole groups.
    constexpr std::size_t kPart = std::size_t{1} << 20;
    // Rounded up, so the last part may be shorter. A full part of 1048576 characters fills 786432
    // bytes, which places part 1 at that offset.
    const std::size_t parts = (body.size() + kPart - 1) / kPart;
    std::atomic<bool> refused = false;
    envelope::parallel_for(parts, std::thread::hardware_concurrency(), [&](std::size_t part, unsigned) {
        const std::string_view text_part = body.substr(part * kPart, kPart);
        if (!quenlatch_protocol::base64::decode_groups(text_part, out + part * kPart / 4 * 3)) refused = true;
    });
    // Nothing is passed on unless every part decoded.
    if (refused) return base64_refused();
    text_.assign(text.substr(body.size()));
    return take(decoded_);
}

Result<void> SecretReader::finish() {
    auto last = quenlatch_protocol::base64::decode(text_);
    if (!last) return base64_refused();
    text_.clear();
    QL_CHECK(take(*last));
    // Too short a header means the cipher was never started, and fewer than 16 held bytes cannot
    // be a tag. Past this check held_ is exactly the tag.
    if (header_.size() < kRecordHeader || held_.size() < kGcmTagSize)
        return fail(ProtocolError::integrity("invalid sealed record"));
    if (!cipher_.finish(held_.data()))
        return fail(ProtocolError::integrity("wrong recovery credential or tampered sealed record"));
    return {};
}

Result<void> SecretReader::take(ByteView bytes) {
    while (header_.size() < kRecordHeader && !bytes.empty()) {
        header_.push_back(bytes.front());
        bytes = bytes.subspan(1);
        // The version and nonce are looked at once, when the 13th byte arrives, however the header
        // was split between writes.
        if (header_.size() < kRecordHeader) continue;
        if (header_[0] != kSealedRecordVersion) return fail(ProtocolError::integrity("invalid sealed record"));
        Nonce12 nonce{};
        std::copy(header_.begin() + 1, header_.end(), nonce.begin());
        if (!cipher_.begin(key_, nonce, bytes_of(label_)))
            return fail(ProtocolError::internal("decryption failed"));
    }
    // All but the last 16 bytes seen so far are ciphertext.
    const std::size_t total = held_.size() + bytes.size();
    if (total <= kGcmTagSize) {
        held_.insert(held_.end(), bytes.begin(), bytes.end());
        return {};
    }
    // Older held bytes are released before new ones to keep the ciphertext in order. With 5 held
    // and 100 arriving, 89 are released: the 5, then 84 of the new, and the last 16 are held.
    const std::size_t release = total - kGcmTagSize;
    const std::size_t from_held = std::min(release, held_.size());
    QL_CHECK(open(ByteView(held_).first(from_held)));
    QL_CHECK(open(bytes.first(release - from_held)));
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(from_held));
    held_.insert(held_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(release - from_held), bytes.end());
    return {};
}

// The sink sees a view of plaintext_, which the next call overwrites, so it must copy what it
// needs. Its error stops the write.
Result<void> SecretReader::open(ByteView ciphertext) {
    if (ciphertext.empty()) return {};
    plaintext_.resize(ciphertext.size());
    if (!cipher_.update(ciphertext, plaintext_.data())) return fail(ProtocolError::internal("decryption failed"));
    return sink_(plaintext_);
}

std::string encode(ByteView bytes) { return quenlatch_protocol::base64::encode(bytes); }

Result<Bytes> decode(std::string_view text) {
    auto decoded = quenlatch_protocol::base64::decode(text);
    if (!decoded) return fail(ProtocolError::integrity("invalid base64 envelope"));
    return std::move(*decoded);
}

bool constant_time_eq(ByteView a, ByteView b) {
    // CRYPTO_memcmp reads the same count from both sides, so the sizes must match first; the
    // length itself is treated as public.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace quenlatch_crypto
