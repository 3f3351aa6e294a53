/*
 * Keeps two maps from file id to shared descriptor, one for reuse and one for writes awaiting a
 * COMMIT, each under its own lock. The locks are never held together, so they need no order
 * between them. An id may be in both maps, and a descriptor evicted from the first stays open
 * while the second or a caller still holds it.
 */
#include "nfs-passthrough/fd_cache.hpp"

#include <utility>


namespace quenlatch_nfs::passthrough {

void FdCache::cache_fd(std::uint64_t id, SharedDescriptor descriptor) {
    std::vector<SharedDescriptor> closing;  // let go after the lock
    std::lock_guard lock(cache_lock_);
    // The descriptor is copied in, so it is still there to move when the id was already cached. A
    // replacement keeps the id's old place in the queue.
    auto [found, inserted] = cached_.try_emplace(id, descriptor);
    if (!inserted) {
        closing.push_back(std::exchange(found->second, std::move(descriptor)));
        return;
    }
    order_.push_back(id);
    while (cached_.size() > kCapacity && !order_.empty()) {
        // An id without an entry was evicted earlier; its place is dropped and the loop goes on to
        // the next.
        if (auto oldest = cached_.find(order_.front()); oldest != cached_.end()) {
            closing.push_back(std::move(oldest->second));
            cached_.erase(oldest);
        }
        order_.pop_front();
    }
    // Ids evicted by evict_fd leave stale places in the queue; drop them so
    // that the queue does not grow while the map stays small.
    if (order_.size() > 4 * kCapacity) std::erase_if(order_, [&](std::uint64_t id) { return !cached_.contains(id); });
}

SharedDescriptor FdCache::cached_fd(std::uint64_t id) const {
    std::lock_guard lock(cache_lock_);
    auto found = cached_.find(id);
    return found == cached_.end() ? nullptr : found->second;
}

void FdCache::evict_fd(std::uint64_t id) {
    // Declared outside both locks, so that a close happening here holds up no other thread.
    SharedDescriptor cached, dirty;
    {
        std::lock_guard lock(cache_lock_);
        if (auto found = cached_.find(id); found != cached_.end()) {
            cached = std::move(found->second);
            cached_.erase(found);
        }
    }
    std::lock_guard lock(dirty_lock_);
    if (auto found = dirty_.find(id); found != dirty_.end()) {
        dirty = std::move(found->second);
        dirty_.erase(found);
    }
}

void FdCache::mark_dirty(std::uint64_t id, SharedDescriptor descriptor) {
    std::lock_guard lock(dirty_lock_);
    dirty_[id] = std::move(descriptor);
}

void FdCache::clear_dirty(std::uint64_t id) { take_dirty(id); }

// Taking the entry out before the sync means that a write marked dirty during it makes a new
// entry, left for the next COMMIT.
SharedDescriptor FdCache::take_dirty(std::uint64_t id) {
    std::lock_guard lock(dirty_lock_);
    auto found = dirty_.find(id);
    if (found == dirty_.end()) return nullptr;
    SharedDescriptor descriptor = std::move(found->second);
    dirty_.erase(found);
    return descriptor;
}

std::size_t FdCache::dirty_count() const {
    std::lock_guard lock(dirty_lock_);
    return dirty_.size();
}

}  // namespace quenlatch_nfs::passthrough
