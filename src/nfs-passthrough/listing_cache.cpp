/*
 * Remembers complete directory listings by directory id and hands them out as long as the caller's
 * metadata shows the same times. One mutex guards the map, but listings are immutable and shared,
 * so a reader can go on using one after it was replaced, evicted or dropped.
 */
#include "nfs-passthrough/listing_cache.hpp"

#include <ctime>

namespace quenlatch_nfs::passthrough {

namespace {

// Well above the granularity of file-system timestamps (a clock tick).
constexpr std::int64_t kSettledNanoseconds = 100'000'000;

bool settled(const nfstime3& mtime) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t now_ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    const std::int64_t mtime_ns = static_cast<std::int64_t>(mtime.seconds) * 1'000'000'000 + mtime.nseconds;
    // A time 50 ms old gives 50,000,000 and is not settled; one in the future gives a negative
    // difference and is not settled either.
    return now_ns - mtime_ns > kSettledNanoseconds;
}

}  // namespace

std::shared_ptr<const Listing> ListingCache::find(std::uint64_t dir, const Metadata& meta) const {
    std::lock_guard guard(lock_);
    auto found = kept_.find(dir);
    // A mismatch counts as a miss; the outdated listing stays until store replaces or evicts it,
    // or drop removes it.
    if (found == kept_.end() || found->second.mtime != meta.mtime || found->second.ctime != meta.ctime) return nullptr;
    return found->second.listing;
}

void ListingCache::store(std::uint64_t dir, const Metadata& meta, std::shared_ptr<const Listing> listing) {
    if (!settled(meta.mtime) || !settled(meta.ctime)) return;
    std::lock_guard guard(lock_);
    // When full, makes room by evicting whichever entry the map yields first, not the oldest.
    // Replacing a directory already held evicts nothing.
    if (kept_.size() >= kDirectories && !kept_.contains(dir)) kept_.erase(kept_.begin());
    kept_[dir] = Kept{meta.mtime, meta.ctime, std::move(listing)};
}

void ListingCache::drop(std::uint64_t dir) {
    std::lock_guard guard(lock_);
    kept_.erase(dir);
}

}  // namespace quenlatch_nfs::passthrough
