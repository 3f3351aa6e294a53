#include "store/sqlite/tree/tree_hash.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

// The plain SHA-256 functions are deprecated in favour of EVP's, whose
// contexts cannot be copied without an allocation.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "core/hash.hpp"
#include "core/hash_tags.hpp"
#include "store/sqlite/tree/tree.hpp"

namespace quenlatch_store::sqlite {
namespace {

// Frames of a replayed tree per chunk: fewer mean less hashed again after a
// change, more mean fewer saved states.
constexpr std::size_t kFramesPerChunk = 32;
// Frames gathered before they are fed to SHA-256 in one call.
constexpr std::size_t kFeedBytes = 4096;

// As in the hash library: SHA-256 over memory fails only without memory or
// without the algorithm, and the hashes have no error path.
[[noreturn]] void digest_failed() {
    std::fputs("fatal: OpenSSL SHA-256 is unavailable\n", stderr);
    std::abort();
}

std::string_view text_or_empty(const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
}

}  // namespace

namespace {

// The frames of a stored tree gathered in row order, hashed in path order.
class StoredFrames {
public:
    void add(std::string_view path, quenlatch_protocol::EntryKind kind, std::int64_t mode,
             std::optional<std::string_view> content_id, std::optional<std::string_view> symlink,
             std::int64_t valid_from) {
        const std::size_t begin = bytes_.size();
        quenlatch_core::hash::append_tree_entry_frame(bytes_, path, kind, static_cast<std::uint32_t>(mode),
                                                      content_id.value_or(std::string_view()),
                                                      symlink.value_or(std::string_view()));
        frames_.push_back({begin, bytes_.size(), path.size(), valid_from});
    }

    std::string hash() const {
        std::vector<TreeOrderKey> keys(frames_.size());
        for (std::size_t i = 0; i < frames_.size(); ++i)
            keys[i] = {std::string_view(bytes_).substr(frames_[i].begin + 8, frames_[i].path_size),
                       frames_[i].valid_from, i};
        into_tree_order(keys);
        Sha256State state;
        std::string pending;
        for (const auto& key : keys) {
            const Frame& frame = frames_[key.row];
            pending.append(bytes_, frame.begin, frame.end - frame.begin);
            if (pending.size() >= kFeedBytes) {
                state.update(pending);
                pending.clear();
            }
        }
        state.update(pending);
        return state.finish_hex();
    }

private:
    struct Frame {
        std::size_t begin, end, path_size;
        std::int64_t valid_from;
    };
    std::string bytes_;
    std::vector<Frame> frames_;
};

// The hash read through only the columns it covers, the others merely
// type-checked: nothing when any row would not read as entries_at reads it.
std::optional<std::string> hash_of_readable_rows(Connection& connection, std::uint64_t revision) {
    // The columns the hash leaves out are only tested for the types entries_at reads them as.
    static const std::string sql =
        "SELECT path, kind, mode, content_id, symlink, valid_from,"
        " typeof(node_id) = 'text' AND typeof(version) = 'text' AND typeof(node_version) = 'integer'"
        " AND typeof(length) = 'integer' AND typeof(file_version) IN ('text', 'null')"
        " FROM entries NOT INDEXED WHERE valid_from <= ?1 AND (valid_to IS NULL OR valid_to >= ?1)";
    auto statement = connection.prepare(sql);
    if (!statement || !statement->bind(1, revision)) return std::nullopt;
    StoredFrames frames;
    for (;;) {
        const auto row_ready = statement->step();
        if (!row_ready) return std::nullopt;
        if (!*row_ready) break;
        const auto path = statement->text(0);
        const auto kind_text = statement->text(1);
        const auto mode = statement->integer(2);
        const auto content_id = statement->optional_text(3);
        const auto symlink = statement->optional_text(4);
        const auto valid_from = statement->integer(5);
        const auto other_columns_readable = statement->integer(6);
        if (!path || !kind_text || !mode || !content_id || !symlink || !valid_from || !other_columns_readable ||
            *other_columns_readable != 1)
            return std::nullopt;
        const auto kind = entry_kind_from_text(*kind_text);
        if (!kind) return std::nullopt;
        frames.add(*path, *kind, *mode, *content_id, *symlink, *valid_from);
    }
    return frames.hash();
}

}  // namespace

// Most trees read whole through the few columns the hash needs; a tree with
// a row that does not read is read again as entries_at reads it, so that its
// failure is the one entries_at reports.
Result<std::string> stored_tree_hash(Connection& connection, std::uint64_t revision) {
    if (auto hash = hash_of_readable_rows(connection, revision)) return std::move(*hash);
    StoredFrames frames;
    QL_CHECK(for_each_entry_at(connection, revision, [&](const EntryRow& row, quenlatch_protocol::EntryKind kind,
                                                         std::int64_t valid_from) {
        frames.add(row.path, kind, row.mode, row.content_id, row.symlink, valid_from);
    }));
    return frames.hash();
}

// ---------------------------------------------------------------- Sha256State

Sha256State::Sha256State() : context_(new SHA256_CTX) {
    if (SHA256_Init(context_) != 1) digest_failed();
    update(std::string_view(quenlatch_core::hash::kTreeTag, sizeof quenlatch_core::hash::kTreeTag));
}

Sha256State::Sha256State(const Sha256State& other) : context_(new SHA256_CTX(*other.context_)) {}

Sha256State::~Sha256State() { delete context_; }

void Sha256State::assign(const Sha256State& other) { *context_ = *other.context_; }

void Sha256State::update(std::string_view bytes) {
    if (!bytes.empty() && SHA256_Update(context_, bytes.data(), bytes.size()) != 1) digest_failed();
}

std::string Sha256State::finish_hex() {
    std::array<unsigned char, 32> digest{};
    if (SHA256_Final(digest.data(), context_) != 1) digest_failed();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out(64, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = kHex[digest[i] >> 4];
        out[2 * i + 1] = kHex[digest[i] & 15];
    }
    return out;
}

// ---------------------------------------------------------------- ReplayedTreeHash

std::string_view ReplayedTreeHash::Chunk::path(std::size_t frame) const {
    const char* at = bytes.data() + starts[frame];
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<std::uint8_t>(at[i]);
    return {at + 8, static_cast<std::size_t>(length)};
}

std::size_t ReplayedTreeHash::Chunk::lower_bound(std::string_view wanted) const {
    std::size_t low = 0, high = starts.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (path(middle) < wanted) low = middle + 1;
        else high = middle;
    }
    return low;
}

std::size_t ReplayedTreeHash::Chunk::end_of(std::size_t frame) const {
    return frame + 1 < starts.size() ? starts[frame + 1] : bytes.size();
}

void ReplayedTreeHash::Chunk::shift_starts(std::size_t from, std::int64_t delta) {
    for (std::size_t i = from; i < starts.size(); ++i) starts[i] = static_cast<std::uint32_t>(starts[i] + delta);
}

// The last chunk whose first path is not greater than `path`, or the first
// chunk. Changes tend to stay near each other, so the last answer is tried first.
std::size_t ReplayedTreeHash::chunk_for(std::string_view path) {
    const auto holds = [&](std::size_t index) {
        return (index == 0 || chunks_[index].path(0) <= path) &&
               (index + 1 == chunks_.size() || path < chunks_[index + 1].path(0));
    };
    if (last_chunk_ < chunks_.size() && holds(last_chunk_)) return last_chunk_;
    std::size_t low = 1, high = chunks_.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (chunks_[middle].path(0) <= path) low = middle + 1;
        else high = middle;
    }
    last_chunk_ = low - 1;
    return last_chunk_;
}

void ReplayedTreeHash::forget_state(std::size_t index) {
    chunks_[index].after.reset();
    chunks_[index].covered = 0;
}

void ReplayedTreeHash::touch(std::size_t index, std::size_t offset) {
    first_dirty_ = std::min(first_dirty_, index);
    if (offset < chunks_[index].covered) forget_state(index);
}

// A full chunk gives its upper half to a new chunk; a frame added after the
// last one of a full chunk starts a chunk of its own, so that a growing
// log keeps every full chunk's saved state.
void ReplayedTreeHash::split_if_full(std::size_t index, std::size_t added_frame) {
    Chunk& full = chunks_[index];
    if (full.starts.size() <= kFramesPerChunk) return;
    const std::size_t keep = added_frame + 1 == full.starts.size() ? added_frame : full.starts.size() / 2;
    const std::uint32_t cut = full.starts[keep];
    Chunk upper;
    upper.bytes.assign(full.bytes, cut);
    upper.starts.assign(full.starts.begin() + static_cast<std::ptrdiff_t>(keep), full.starts.end());
    upper.shift_starts(0, -static_cast<std::int64_t>(cut));
    full.bytes.resize(cut);
    full.starts.resize(keep);
    if (full.covered > cut) forget_state(index);
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(upper));
}

void ReplayedTreeHash::remove(std::string_view path) {
    if (chunks_.empty()) return;
    const std::size_t index = chunk_for(path);
    Chunk& chunk = chunks_[index];
    const std::size_t frame = chunk.lower_bound(path);
    if (frame == chunk.starts.size() || chunk.path(frame) != path) return;
    const std::size_t begin = chunk.starts[frame], end = chunk.end_of(frame);
    chunk.bytes.erase(begin, end - begin);
    chunk.starts.erase(chunk.starts.begin() + static_cast<std::ptrdiff_t>(frame));
    chunk.shift_starts(frame, -static_cast<std::int64_t>(end - begin));
    if (!chunk.starts.empty()) {
        touch(index, begin);
        return;
    }
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(index));
    first_dirty_ = std::min(first_dirty_, index);
    // The chunk that moved into its place was hashed after the one removed.
    if (index < chunks_.size()) forget_state(index);
}

void ReplayedTreeHash::put(const quenlatch_protocol::Entry& entry) {
    put(entry.path, entry.kind, entry.mode, text_or_empty(entry.content_id), text_or_empty(entry.symlink));
}

void ReplayedTreeHash::put(std::string_view path, quenlatch_protocol::EntryKind kind, std::uint32_t mode,
                           std::string_view content_id, std::string_view symlink) {
    frame_.clear();
    quenlatch_core::hash::append_tree_entry_frame(frame_, path, kind, mode, content_id, symlink);
    if (chunks_.empty()) chunks_.emplace_back();
    const std::size_t index = chunk_for(path);
    Chunk& chunk = chunks_[index];
    const std::size_t frame = chunk.lower_bound(path);
    if (frame < chunk.starts.size() && chunk.path(frame) == path) {
        const std::size_t begin = chunk.starts[frame], end = chunk.end_of(frame);
        // The same entry again changes nothing and leaves the hashed states standing.
        if (std::string_view(chunk.bytes).substr(begin, end - begin) == frame_) return;
        chunk.bytes.replace(begin, end - begin, frame_);
        chunk.shift_starts(frame + 1, static_cast<std::int64_t>(frame_.size()) - static_cast<std::int64_t>(end - begin));
        touch(index, begin);
        return;
    }
    const std::size_t begin = frame < chunk.starts.size() ? chunk.starts[frame] : chunk.bytes.size();
    chunk.bytes.insert(begin, frame_);
    chunk.starts.insert(chunk.starts.begin() + static_cast<std::ptrdiff_t>(frame), static_cast<std::uint32_t>(begin));
    chunk.shift_starts(frame + 1, static_cast<std::int64_t>(frame_.size()));
    touch(index, begin);
    split_if_full(index, frame);
}

std::string ReplayedTreeHash::hash() {
    for (std::size_t i = first_dirty_; i < chunks_.size(); ++i) {
        Chunk& chunk = chunks_[i];
        if (i == first_dirty_ && chunk.after) {
            // Only frames added after everything this state has taken in.
            chunk.after->update(std::string_view(chunk.bytes).substr(chunk.covered));
        } else {
            const Sha256State& before = i == 0 ? start_ : *chunks_[i - 1].after;
            if (chunk.after) chunk.after->assign(before);
            else chunk.after.emplace(before);
            chunk.after->update(chunk.bytes);
        }
        chunk.covered = chunk.bytes.size();
    }
    first_dirty_ = chunks_.size();
    final_.assign(chunks_.empty() ? start_ : *chunks_.back().after);
    return final_.finish_hex();
}

}  // namespace quenlatch_store::sqlite
