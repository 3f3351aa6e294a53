#pragma once

// Reading a tree out of the mount (cp -r, tar c) reads every file of a
// directory, each a READ of its own through the server: one round trip per
// small file. When the first small file of a directory listed moments ago
// is read, the reads of its small siblings go out with it on the same
// connection (the server answers them one after the other, without a
// wake-up between), and what they bring is kept for the cache time; the
// kernel's reads of those files take it from here. Anything done to a file
// through the helper drops what was kept of it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "mount-fuse/inode_table.hpp"
#include "mount-fuse/nfs_connection.hpp"
#include "mount-fuse/write_behind.hpp"

namespace quenlatch_daemon::nfs::mount_helper {

struct ListedFile {
    InodeNumber number;
    std::uint64_t size;
};

class SiblingReads {
public:
    explicit SiblingReads(Clock::duration trusted_for) : trusted_for_(trusted_for) {}

    // Regular files handed to the kernel in a listing of `dir`; a listing
    // read from its start replaces what was noted before.
    void note_listed(InodeNumber dir, bool from_start, std::span<const ListedFile> files, Clock::time_point now);
    // The small siblings of `file` to read with it, each once.
    std::vector<InodeNumber> to_read_with(InodeNumber file, Clock::time_point now);
    // The whole content of a sibling, as read; not kept when the file was
    // dropped since it was handed out to be read.
    void keep(InodeNumber file, std::string content, Clock::time_point now);
    std::optional<std::string> take(InodeNumber file, Clock::time_point now);
    void drop(InodeNumber file);

private:
    struct Listing {
        Clock::time_point listed;
        std::vector<ListedFile> files;
    };
    struct Kept {
        std::string content;
        Clock::time_point read;
    };
    bool fresh(Clock::time_point seen, Clock::time_point now) const { return now - seen < trusted_for_; }
    void forget_stale(Clock::time_point now);

    Clock::duration trusted_for_;
    std::mutex lock_;
    std::unordered_map<InodeNumber, Listing> listings_;
    std::unordered_map<InodeNumber, InodeNumber> directory_of_;
    std::unordered_map<InodeNumber, Kept> kept_;
    std::unordered_set<InodeNumber> being_read_;
    std::size_t kept_bytes_ = 0;
};

struct SiblingRead;

// The reads of `file`'s siblings, sent on `connection` before the read of
// `file` itself; the server answers them first, and each answer is kept as
// it comes. A sibling's writes still on their way land before its read is
// sent. The batch waits for every answer before it ends.
class SiblingBatch {
public:
    SiblingBatch(SiblingReads& reads, const InodeTable& inodes, WriteBehind& writes, InodeNumber file,
                 NfsConnection& connection);
    ~SiblingBatch();
    SiblingBatch(const SiblingBatch&) = delete;
    SiblingBatch& operator=(const SiblingBatch&) = delete;

private:
    NfsConnection& connection_;
    std::vector<std::unique_ptr<SiblingRead>> reads_;
};

}  // namespace quenlatch_daemon::nfs::mount_helper
