/*
 * Computes the SHA-256 identifiers and hashes of trees and revisions. Each family starts with its
 * own tag, and variable-length values are fed behind their length, so different inputs cannot run
 * together into the same bytes. Input passes through a small buffer in `Sha256` before it reaches
 * OpenSSL. Field order, widths and number formats are all part of the result: changing one changes
 * the hashes.
 */
#include "core/hash.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <openssl/evp.h>

#include "core/hash_tags.hpp"
#include "protocol/json/codec.hpp"

namespace quenlatch_core::hash {
namespace {

// SHA-256 over memory fails only when OpenSSL cannot allocate or has no
// digest at all; the hashes have no error path, so that ends the process.
[[noreturn]] void digest_failed() {
    std::fputs("fatal: OpenSSL SHA-256 is unavailable\n", stderr);
    std::abort();
}

// Fetched once, on first use, and kept for the life of the process, so later computations skip the
// provider lookup.
const EVP_MD* sha256() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (md == nullptr) digest_failed();
    return md;
}

template <std::size_t N>
void feed_tag(Sha256& state, const char (&tag)[N]) {
    state.update(std::string_view(tag, N));  // N counts the closing NUL
}

// An absent value and an empty one give the same view, and therefore the same hash.
std::string_view text_or_empty(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
}

// Fills from the last byte backwards: 258 becomes 0 0 0 0 0 0 1 2. The view points into `out`, so
// it is valid only as long as the caller's buffer.
std::string_view big_endian(std::uint64_t value, char (&out)[8]) {
    for (int i = 7; i >= 0; --i, value >>= 8) out[i] = static_cast<char>(value & 0xff);
    return {out, 8};
}

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex2(context_, sha256(), nullptr) != 1) digest_failed();
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

// Input still gathered from an unfinished computation is dropped, not fed.
void Sha256::restart() {
    pending_size_ = 0;
    if (EVP_DigestInit_ex2(context_, sha256(), nullptr) != 1) digest_failed();
}

void Sha256::flush() {
    if (pending_size_ > 0 && EVP_DigestUpdate(context_, pending_.data(), pending_size_) != 1) digest_failed();
    pending_size_ = 0;
}

void Sha256::update(std::string_view bytes) {
    if (bytes.empty()) return;
    // With 2000 bytes pending, 100 more would make 2100, past the 2048 the buffer holds: the 2000
    // are fed and the 100 start a new batch. Flushing first keeps the bytes in order.
    if (pending_size_ + bytes.size() > pending_.size()) {
        flush();
        // Input as large as the buffer gains nothing from gathering and goes straight to OpenSSL,
        // which is in order because the buffer was just emptied.
        if (bytes.size() >= pending_.size()) {
            if (EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1) digest_failed();
            return;
        }
    }
    std::memcpy(pending_.data() + pending_size_, bytes.data(), bytes.size());
    pending_size_ += bytes.size();
}

std::array<std::uint8_t, 32> Sha256::finish() && {
    flush();
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_, digest.data(), &size) != 1 || size != digest.size()) digest_failed();
    return digest;
}

// The length keeps neighbouring fields apart: "ab" then "c" hashes differently from "a" then "bc".
void field(Sha256& state, std::string_view bytes) {
    char length[8];
    state.update(big_endian(bytes.size(), length));
    state.update(bytes);
}

std::string hex_digest(Sha256&& state) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto digest = std::move(state).finish();
    std::string out(digest.size() * 2, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // High half first: the byte 0xaf is written as "af".
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    return out;
}

std::string deterministic_id(std::string_view kind, std::span<const std::string_view> parts) {
    Sha256 state;
    feed_tag(state, kIdentifierTag);
    field(state, kind);
    for (const auto part : parts) field(state, part);
    std::string digest = hex_digest(std::move(state));
    // Keeps the first 16 of the 32 digest bytes, two characters each.
    digest.resize(32);
    return digest;
}

// Appends to `out` without clearing it, so a caller reusing the buffer must clear it between
// entries.
void append_tree_entry_frame(std::string& out, std::string_view path, quenlatch_protocol::EntryKind kind,
                             std::uint32_t mode, std::string_view content_id, std::string_view symlink) {
    const auto append_framed = [&out](std::string_view bytes) {
        std::uint64_t size = bytes.size();
        char length[8];
        for (int i = 7; i >= 0; --i, size >>= 8) length[i] = static_cast<char>(size & 0xff);
        out.append(length, 8);
        out.append(bytes);
    };
    append_framed(path);
    // A single byte with no length before it; its fixed width keeps the frame unambiguous.
    out.push_back(static_cast<char>(static_cast<std::uint8_t>(kind) + 1));
    // Most significant byte first, whatever the machine: mode 0644 (0x1a4) gives 00 00 01 a4.
    const char mode_bytes[4] = {static_cast<char>(mode >> 24), static_cast<char>(mode >> 16),
                                static_cast<char>(mode >> 8), static_cast<char>(mode)};
    append_framed(std::string_view(mode_bytes, 4));
    append_framed(content_id);
    append_framed(symlink);
}

std::string canonical_tree_hash(const quenlatch_protocol::Tree& tree) {
    Sha256 state;
    feed_tag(state, kTreeTag);
    std::string frame;
    // The order fed is the order the tree iterates in, and the hash depends on it.
    for (const auto& [path, entry] : tree) {
        frame.clear();
        append_tree_entry_frame(frame, path, entry.kind, entry.mode, text_or_empty(entry.content_id),
                                text_or_empty(entry.symlink));
        state.update(frame);
    }
    return hex_digest(std::move(state));
}

// Must come before any `change`. Restarting first lets the object be used again after `finish`.
void RevisionHash::begin(std::string_view parent_hash, std::string_view tree_hash, std::uint64_t sequence,
                         std::string_view timestamp, std::string_view operation_id, std::string_view actor,
                         std::string_view session, std::string_view task, std::string_view summary) {
    state_.restart();
    feed_tag(state_, kRevisionTag);
    field(state_, parent_hash);
    field(state_, tree_hash);
    // The largest 64-bit value has 20 digits, so the conversion always fits and its error code can
    // be ignored. The sequence is hashed as decimal text: 42 is fed as the two characters "42".
    char digits[20];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, sequence);
    (void)ec;
    field(state_, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    field(state_, timestamp);
    field(state_, operation_id);
    field(state_, actor);
    field(state_, session);
    field(state_, task);
    field(state_, summary);
}

// Three fields per change, in call order; no count of changes is fed.
void RevisionHash::change(std::string_view operation, std::string_view before_json, std::string_view after_json) {
    field(state_, operation);
    field(state_, before_json);
    field(state_, after_json);
}

// The move is just a cast to call `hex_digest`; the context stays with `state_`, ready for `begin`
// to restart.
std::string RevisionHash::finish() { return hex_digest(std::move(state_)); }

std::string revision_hash(std::string_view parent_hash, std::string_view tree_hash, std::uint64_t sequence,
                          std::string_view timestamp, std::string_view operation_id,
                          const quenlatch_protocol::Actor& actor,
                          std::span<const quenlatch_protocol::Change> changes) {
    RevisionHash hash;
    hash.begin(parent_hash, tree_hash, sequence, timestamp, operation_id, actor.actor, actor.session, actor.task,
               actor.summary);
    // Each entry's text is built first, since its length leads its frame.
    std::string before_text, after_text;
    // Both strings are cleared and refilled on each pass because the encoder appends; this also
    // reuses their memory.
    for (const auto& change : changes) {
        before_text.clear();
        after_text.clear();
        quenlatch_protocol::json::append_compact(before_text, change.before);  // "null" when absent
        quenlatch_protocol::json::append_compact(after_text, change.after);
        hash.change(change.operation, before_text, after_text);
    }
    return hash.finish();
}

}  // namespace quenlatch_core::hash
