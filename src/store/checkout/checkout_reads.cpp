/*
 * Remembers, by path, the status and content identity of files read earlier, so that an unchanged
 * file need not be read again. recall answers only on an exact status match, and remember stores
 * what a new read found. Both mark the entry with the current round, and forget_unseen drops the
 * rest, so it fits only after a walk of the whole copy.
 */
#include "store/checkout/checkout_reads.hpp"

#include <tuple>

namespace quenlatch_store::sqlite {

namespace {

auto timestamp_key(const std::timespec& time) { return std::tuple(time.tv_sec, time.tv_nsec); }

}  // namespace

FileStatus FileStatus::of(const struct stat& status) {
    return {status.st_dev, status.st_ino, status.st_size, status.st_mode, status.st_mtim, status.st_ctim};
}

bool FileStatus::operator==(const FileStatus& other) const {
    return device == other.device && inode == other.inode && size == other.size && mode == other.mode &&
           timestamp_key(modified) == timestamp_key(other.modified) && timestamp_key(changed) == timestamp_key(other.changed);
}

// Both comparisons with `stamp` are strict: with a stamp of 100 s, a time of 99.999999999 s passes
// and 100 s does not.
bool unchanged_since(const FileStatus& before, const FileStatus& after, const std::timespec& stamp) {
    return before == after && timestamp_key(after.modified) < timestamp_key(stamp) &&
           timestamp_key(after.changed) < timestamp_key(stamp);
}

std::optional<std::string_view> KnownFiles::recall(const std::string& path, const FileStatus& status) {
    const auto found = files_.find(path);
    if (found == files_.end() || !found->second.content_id || !(found->second.status == status)) return std::nullopt;
    found->second.round = round_;
    return *found->second.content_id;
}

void KnownFiles::remember(const std::string& path, const FileStatus& before, const FileStatus& after,
                          const std::timespec& stamp, std::string content_id) {
    // When the read does not count as unchanged, the entry is still stored, without an identity:
    // recall then misses, but other_names can find the inode.
    std::optional<std::string> kept;
    if (unchanged_since(before, after, stamp)) kept = std::move(content_id);
    files_.insert_or_assign(path, Known{after, std::move(kept), round_});
}

std::vector<std::string> KnownFiles::other_names(std::string_view path, dev_t device, ino_t inode) const {
    std::vector<std::string> names;
    for (const auto& [name, known] : files_)
        if (known.status.device == device && known.status.inode == inode && name != path) names.push_back(name);
    return names;
}

void KnownFiles::forget_unseen() {
    std::erase_if(files_, [this](const auto& item) { return item.second.round != round_; });
}

}  // namespace quenlatch_store::sqlite
