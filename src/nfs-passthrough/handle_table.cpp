/*
 * Keeps a record, per file id, of the paths, cached attributes, set-group-id flag and birth time
 * of an object. Methods that change an entry hold its shard's lock exclusively; those that only
 * read share it and return copies, so callers hold no reference into the table. Entries come into
 * being only in note_path_with_meta and note_path. The updating methods ignore an unknown id, so
 * no entry starts without a path.
 */
#include "nfs-passthrough/handle_table.hpp"

#include <algorithm>
#include <mutex>

#include <sys/stat.h>

namespace quenlatch_nfs::passthrough {

namespace {

void store(HandleEntry& entry, const Metadata& meta, const fattr3& attributes) {
    entry.attributes = attributes;
    entry.cached_at = Clock::now();
    // For other types the flag is left as it was.
    if (meta.is_directory()) entry.set_group_id = (meta.mode & S_ISGID) != 0;
}

}  // namespace

fattr3 HandleTable::note_path_with_meta(std::uint64_t id, const std::string& path, const Metadata& meta) {
    const fattr3 attributes = synthesize_attributes(id, meta);
    Shard& s = shard(id);
    std::unique_lock lock(s.lock);
    auto [found, inserted] = s.entries.try_emplace(id);
    HandleEntry& entry = found->second;
    // An entry first made by note_path has no birth yet, so it is kept and takes this one. Where
    // the file system reports no birth time both sides are 0/0, compare equal, and the entry is
    // kept too.
    if (!inserted && entry.birth && *entry.birth != birth_of(meta))
        entry = HandleEntry{};  // a new object under a reused inode number
    entry.birth = birth_of(meta);
    if (std::find(entry.paths.begin(), entry.paths.end(), path) == entry.paths.end()) entry.paths.push_back(path);
    store(entry, meta, attributes);
    return attributes;
}

void HandleTable::note_path(std::uint64_t id, const std::string& path) {
    Shard& s = shard(id);
    std::unique_lock lock(s.lock);
    // Creates the entry when the id is new, without attributes or birth; fresh_attributes then
    // reports the id as known but returns nothing.
    HandleEntry& entry = s.entries[id];
    if (std::find(entry.paths.begin(), entry.paths.end(), path) == entry.paths.end()) entry.paths.push_back(path);
}

fattr3 HandleTable::update_cached_attr(std::uint64_t id, const Metadata& meta) {
    const fattr3 attributes = synthesize_attributes(id, meta);
    Shard& s = shard(id);
    std::unique_lock lock(s.lock);
    if (auto found = s.entries.find(id); found != s.entries.end()) {
        store(found->second, meta, attributes);
        // Fills in a birth that note_path left open; one already recorded stays.
        if (!found->second.birth) found->second.birth = birth_of(meta);
    }
    return attributes;
}

void HandleTable::invalidate_attr(std::uint64_t id) {
    Shard& s = shard(id);
    std::unique_lock lock(s.lock);
    if (auto found = s.entries.find(id); found != s.entries.end()) {
        found->second.attributes.reset();
        // The flag comes from the same metadata as the attributes, so both go; the paths and the
        // birth stay.
        found->second.set_group_id.reset();
    }
}

bool HandleTable::forget_path(std::uint64_t id, const std::string& path) {
    Shard& s = shard(id);
    std::unique_lock lock(s.lock);
    auto found = s.entries.find(id);
    if (found == s.entries.end()) return false;
    std::erase(found->second.paths, path);
    // Other hard links may remain, and removing one name changes the object's ctime, so the cached
    // attributes no longer hold.
    found->second.attributes.reset();
    if (!found->second.paths.empty()) return false;
    s.entries.erase(found);
    return true;
}

bool HandleTable::forget(std::uint64_t id) {
    Shard& s = shard(id);
    std::unique_lock lock(s.lock);
    return s.entries.erase(id) != 0;
}

std::optional<HandleTable::Snapshot> HandleTable::snapshot(std::uint64_t id) const {
    const Shard& s = shard(id);
    std::shared_lock lock(s.lock);
    auto found = s.entries.find(id);
    if (found == s.entries.end()) return std::nullopt;
    return Snapshot{found->second.paths, found->second.birth};
}

std::optional<Birth> HandleTable::birth(std::uint64_t id) const {
    const Shard& s = shard(id);
    std::shared_lock lock(s.lock);
    auto found = s.entries.find(id);
    if (found == s.entries.end()) return std::nullopt;
    return found->second.birth;
}

std::optional<fattr3> HandleTable::fresh_attributes(std::uint64_t id, Clock::duration freshness, bool& known) const {
    const Shard& s = shard(id);
    std::shared_lock lock(s.lock);
    auto found = s.entries.find(id);
    // Set before the early return, so the caller can tell an unknown id from one without cached
    // attributes.
    known = found != s.entries.end();
    if (!known || !found->second.attributes) return std::nullopt;
    const auto now = Clock::now();
    // The limit is strict: with a freshness of 3 s, attributes stored 2 s ago are returned and
    // those stored exactly 3 s ago are not. A freshness of zero rejects attributes stored at this
    // very instant.
    if (found->second.cached_at > now || now - found->second.cached_at < freshness) return found->second.attributes;
    return std::nullopt;
}

std::optional<bool> HandleTable::set_group_id(std::uint64_t id) const {
    const Shard& s = shard(id);
    std::shared_lock lock(s.lock);
    auto found = s.entries.find(id);
    if (found == s.entries.end()) return std::nullopt;
    // Empty also for a known id whose flag was never stored or was invalidated.
    return found->second.set_group_id;
}

void HandleTable::store_set_group_id(std::uint64_t id, bool flag) {
    Shard& s = shard(id);
    std::unique_lock lock(s.lock);
    if (auto found = s.entries.find(id); found != s.entries.end()) found->second.set_group_id = flag;
}

}  // namespace quenlatch_nfs::passthrough
