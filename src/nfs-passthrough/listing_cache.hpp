#pragma once

// Sorted, cookie-numbered listings of recently listed directories, so that a
// client paging through a large directory does not make the server read and
// sort the whole directory for every page. A listing is kept only while the
// directory's modification and change times stay as they were, and only when
// those times were already older than the clock's granularity when it was
// read: a later change then always moves them.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "nfs-passthrough/metadata.hpp"

namespace quenlatch_nfs::passthrough {

struct NamedEntry {
    std::uint64_t cookie;
    std::string name;
};
using Listing = std::vector<NamedEntry>;  // ascending by cookie

class ListingCache {
public:
    std::shared_ptr<const Listing> find(std::uint64_t dir, const Metadata& meta) const;
    void store(std::uint64_t dir, const Metadata& meta, std::shared_ptr<const Listing> listing);
    // The directory's contents changed through the server.
    void drop(std::uint64_t dir);

private:
    static constexpr std::size_t kDirectories = 16;
    struct Kept {
        nfstime3 mtime, ctime;
        std::shared_ptr<const Listing> listing;
    };
    mutable std::mutex lock_;
    std::unordered_map<std::uint64_t, Kept> kept_;
};

}  // namespace quenlatch_nfs::passthrough
