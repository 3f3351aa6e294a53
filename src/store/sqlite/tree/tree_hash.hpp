#pragma once

// The canonical tree hash computed without building a tree of entries: from
// the stored rows of a revision, or kept up to date while a history is
// replayed. Both give exactly quenlatch_core::hash::canonical_tree_hash of
// the same tree: a SHA-256 over the tree tag and, in path order, one frame
// per entry. (The frame layout is that function's; the store's tests hold
// the two to byte-identical results.)

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/records/entry.hpp"
#include "store/sqlite/database.hpp"

struct SHA256state_st;

namespace quenlatch_store::sqlite {

// The canonical tree hash of the stored tree at `revision` (as entries_at reads it).
Result<std::string> stored_tree_hash(Connection& connection, std::uint64_t revision);

// Where a check takes the hash of a stored tree from: stored_tree_hash, or a
// cache that already knows it (HeadTreeCache).
using StoredTreeHash = std::function<Result<std::string>(Connection&, std::uint64_t)>;

// A SHA-256 state that can be copied, so a computation can resume from the
// middle. A replay copies states for every revision, so this is OpenSSL's
// plain SHA-256 state, copied as bytes: an EVP context's copy allocates.
class Sha256State {
public:
    Sha256State();  // already fed the tree tag
    Sha256State(const Sha256State& other);
    Sha256State(Sha256State&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}
    Sha256State& operator=(Sha256State&& other) noexcept {
        std::swap(context_, other.context_);
        return *this;
    }
    Sha256State& operator=(const Sha256State&) = delete;
    ~Sha256State();

    // Takes the other's state.
    void assign(const Sha256State& other);

    void update(std::string_view bytes);
    // 64 lower-case hexadecimal characters; the state takes no more input.
    std::string finish_hex();

private:
    SHA256state_st* context_;
};

// The tree a replay builds, change by change, with its hash. The entries'
// frames are kept in path order in small chunks, each with the SHA-256 state
// reached after its frames; after a change only the bytes from the first
// changed one on are hashed again (frames added after the last path cost
// only their own bytes).
class ReplayedTreeHash {
public:
    void remove(std::string_view path);
    void put(const quenlatch_protocol::Entry& entry);
    // The same from the fields the hash covers; an absent content id or link target is empty.
    void put(std::string_view path, quenlatch_protocol::EntryKind kind, std::uint32_t mode,
             std::string_view content_id, std::string_view symlink);
    std::string hash();

private:
    struct Chunk {
        std::string bytes;                  // the frames, in path order
        std::vector<std::uint32_t> starts;  // where each frame begins in `bytes`
        // The state after every earlier chunk and the first `covered` bytes of this one.
        std::optional<Sha256State> after;
        std::size_t covered = 0;
        std::string_view path(std::size_t frame) const;
        // The first frame whose path is not less than `path`.
        std::size_t lower_bound(std::string_view path) const;
        std::size_t end_of(std::size_t frame) const;
        void shift_starts(std::size_t from, std::int64_t delta);
    };

    std::size_t chunk_for(std::string_view path);
    void split_if_full(std::size_t chunk, std::size_t added_frame);
    // A change at byte `offset` of a chunk.
    void touch(std::size_t chunk, std::size_t offset);
    void forget_state(std::size_t chunk);

    std::vector<Chunk> chunks_;
    std::size_t first_dirty_ = 0;
    std::size_t last_chunk_ = 0;
    Sha256State start_;
    Sha256State final_;  // where each hash is finished, kept for its context
    std::string frame_;
};

}  // namespace quenlatch_store::sqlite
