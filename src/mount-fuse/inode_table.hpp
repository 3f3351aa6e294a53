#pragma once

// The kernel's inode numbers for the server's file handles. A number is
// handed out the first time a handle reaches the kernel and counts every
// further time (lookup, create, a listing with attributes); the kernel's
// forget takes the counts back, and at zero the number is dropped. Numbers
// are never reused, so a stale one never names another file. The root is
// number 1 and is never dropped.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quenlatch_daemon::nfs::mount_helper {

using InodeNumber = std::uint64_t;

class InodeTable {
public:
    explicit InodeTable(std::string root_handle);

    // The number of `handle`, counting one more lookup.
    InodeNumber remember(std::string_view handle);
    // The handle of a number the kernel still holds; none once forgotten.
    std::optional<std::string> handle(InodeNumber number) const;
    void forget(InodeNumber number, std::uint64_t lookups);

    std::size_t size() const;

private:
    struct Node {
        std::string handle;
        std::uint64_t lookups = 0;
    };

    mutable std::mutex lock_;
    std::unordered_map<InodeNumber, Node> nodes_;
    std::unordered_map<std::string, InodeNumber> numbers_;
    InodeNumber next_;
};

}  // namespace quenlatch_daemon::nfs::mount_helper
