#pragma once

// Maps file ids back to the paths under which their objects were seen, with
// cached attributes. 64 shards, each behind its own reader-writer lock, so
// that calls on different ids rarely wait for each other.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "nfs-passthrough/metadata.hpp"

namespace quenlatch_nfs::passthrough {

using Clock = std::chrono::steady_clock;

// Which object an id names: birth times differ when an inode number is
// reused by a new object.
struct Birth {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    bool operator==(const Birth&) const = default;
};
inline Birth birth_of(const Metadata& meta) { return {meta.birth_seconds, meta.birth_nanoseconds}; }

struct HandleEntry {
    std::vector<std::string> paths;  // more than one: hard links
    std::optional<fattr3> attributes;
    Clock::time_point cached_at;
    std::optional<bool> set_group_id;  // of a directory
    std::optional<Birth> birth;        // unknown for a path noted without metadata
};

class HandleTable {
public:
    // Records the path for the id with fresh attributes. An entry whose
    // object was replaced by one with the same id starts afresh.
    fattr3 note_path_with_meta(std::uint64_t id, const std::string& path, const Metadata& meta);
    void note_path(std::uint64_t id, const std::string& path);
    // Refreshes the attributes of a known id; returns them either way.
    fattr3 update_cached_attr(std::uint64_t id, const Metadata& meta);
    void invalidate_attr(std::uint64_t id);
    // Removes the path; true when the id's last path went with it.
    bool forget_path(std::uint64_t id, const std::string& path);
    // Removes the entry; true when there was one.
    bool forget(std::uint64_t id);

    // The recorded paths and birth, or none for an unknown id.
    struct Snapshot {
        std::vector<std::string> paths;
        std::optional<Birth> birth;
    };
    std::optional<Snapshot> snapshot(std::uint64_t id) const;
    // The birth of the object the id names now; none when unknown.
    std::optional<Birth> birth(std::uint64_t id) const;
    // Attributes stored less than `freshness` ago; nullopt also for an unknown id,
    // which `known` tells apart.
    std::optional<fattr3> fresh_attributes(std::uint64_t id, Clock::duration freshness, bool& known) const;
    // Keeps only the paths `still_names` accepts; false (and the entry
    // removed) when none is left.
    template <class Predicate>
    std::optional<std::string> keep_paths(std::uint64_t id, Predicate still_names);
    std::optional<bool> set_group_id(std::uint64_t id) const;
    void store_set_group_id(std::uint64_t id, bool flag);

private:
    struct Shard {
        mutable std::shared_mutex lock;
        std::unordered_map<std::uint64_t, HandleEntry> entries;
    };
    Shard& shard(std::uint64_t id) { return shards_[id % shards_.size()]; }
    const Shard& shard(std::uint64_t id) const { return shards_[id % shards_.size()]; }

    std::array<Shard, 64> shards_;
};

template <class Predicate>
std::optional<std::string> HandleTable::keep_paths(std::uint64_t id, Predicate still_names) {
    Shard& s = shard(id);
    std::unique_lock lock(s.lock);
    auto found = s.entries.find(id);
    if (found == s.entries.end()) return std::nullopt;
    auto& paths = found->second.paths;
    std::erase_if(paths, [&](const std::string& path) { return !still_names(path, found->second.birth); });
    if (paths.empty()) {
        s.entries.erase(found);
        return std::nullopt;
    }
    return paths.front();
}

}  // namespace quenlatch_nfs::passthrough
