#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "protocol/records/actor.hpp"
#include "protocol/records/change.hpp"
#include "protocol/records/entry.hpp"

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace quenlatch_core::hash {

// A running SHA-256 computation. Small inputs are gathered and fed in
// blocks, so feeding many short fields stays cheap.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // Ends the computation; the state takes no more input until restarted.
    std::array<std::uint8_t, 32> finish() &&;
    // Begins a new computation on the same context.
    void restart();

private:
    void flush();

    evp_md_ctx_st* context_;
    std::size_t pending_size_ = 0;
    std::array<char, 2048> pending_;
};

// Feeds a framed field: its length as 8 big-endian bytes, then its bytes.
void field(Sha256& state, std::string_view bytes);

// One entry's part of the canonical tree hash: its path, kind code, mode,
// content id and link target, framed. Kept apart so that incremental tree
// hashes feed exactly the same bytes.
void append_tree_entry_frame(std::string& out, std::string_view path, quenlatch_protocol::EntryKind kind,
                             std::uint32_t mode, std::string_view content_id, std::string_view symlink);

// Finishes the computation: 64 lowercase hexadecimal characters.
std::string hex_digest(Sha256&& state);

// The first 32 hexadecimal characters of the identifier-tagged hash of the
// framed kind and parts. Kinds in use: "node", "entry-version", "link", "backup".
std::string deterministic_id(std::string_view kind, std::span<const std::string_view> parts);
inline std::string deterministic_id(std::string_view kind, std::initializer_list<std::string_view> parts) {
    return deterministic_id(kind, std::span<const std::string_view>(parts.begin(), parts.size()));
}

// Hash of a tree over each entry's path, kind, mode, content identity and
// link target, in path order; nothing else of an entry enters it.
std::string canonical_tree_hash(const quenlatch_protocol::Tree& tree);

// The chained hash of a revision, fed as its parts come: its parent's hash
// and own fields first, then every change's operation and the compact JSON
// of its entries ("null" for an absent one). One object hashes one revision
// after another, on one context.
class RevisionHash {
public:
    void begin(std::string_view parent_hash, std::string_view tree_hash, std::uint64_t sequence,
               std::string_view timestamp, std::string_view operation_id, std::string_view actor,
               std::string_view session, std::string_view task, std::string_view summary);
    void change(std::string_view operation, std::string_view before_json, std::string_view after_json);
    // 64 lowercase hexadecimal characters; `begin` starts the next revision.
    std::string finish();

private:
    Sha256 state_;
};

// The same hash of a decoded revision, its entries encoded again.
std::string revision_hash(std::string_view parent_hash, std::string_view tree_hash, std::uint64_t sequence,
                          std::string_view timestamp, std::string_view operation_id,
                          const quenlatch_protocol::Actor& actor,
                          std::span<const quenlatch_protocol::Change> changes);

}  // namespace quenlatch_core::hash
