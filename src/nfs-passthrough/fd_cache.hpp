#pragma once

// Open read-write descriptors of backing files, kept per file id so that
// writes and attribute changes need not open the file again (at most 64,
// the one cached earliest closed first), and the descriptors written
// without being forced to stable storage, until a COMMIT forces them.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "nfs-server/descriptor.hpp"

namespace quenlatch_nfs::passthrough {

// Closed when its last holder lets it go.
using SharedDescriptor = std::shared_ptr<Descriptor>;

class FdCache {
public:
    static constexpr std::size_t kCapacity = 64;

    void cache_fd(std::uint64_t id, SharedDescriptor descriptor);
    SharedDescriptor cached_fd(std::uint64_t id) const;
    // Drops the cached descriptor and the dirty entry, without forcing it.
    void evict_fd(std::uint64_t id);

    // Unstable writes through `descriptor` are pending for the id.
    void mark_dirty(std::uint64_t id, SharedDescriptor descriptor);
    void clear_dirty(std::uint64_t id);
    // Takes the id's pending descriptor out of the dirty set.
    SharedDescriptor take_dirty(std::uint64_t id);
    std::size_t dirty_count() const;

private:
    mutable std::mutex cache_lock_;  // "fd cache lock"
    std::deque<std::uint64_t> order_;
    std::unordered_map<std::uint64_t, SharedDescriptor> cached_;
    mutable std::mutex dirty_lock_;  // "dirty fds lock"
    std::unordered_map<std::uint64_t, SharedDescriptor> dirty_;
};

}  // namespace quenlatch_nfs::passthrough
