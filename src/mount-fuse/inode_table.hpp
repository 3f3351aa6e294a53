#pragma once

// The files the kernel knows by node id. Each is held by an O_PATH
// descriptor of its backing file, found again by its (device, inode number)
// and kept while the kernel's count of lookups of it is above zero; the
// kernel's node id is the entry's address, so a call reaches its file
// without a search. The backing directory itself is FUSE_ROOT_ID and is
// never forgotten.

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/file_descriptor.hpp"

namespace quenlatch_daemon::mount_helper {

using NodeId = std::uint64_t;
inline constexpr NodeId kRootNode = 1;

// The open files of one inode, as the kernel's passthrough counts them
// (passthrough_files.hpp).
struct OpenFiles {
    std::mutex mutex;
    std::int32_t backing_id = 0;
    std::uint32_t passed_through = 0;
    std::uint32_t plain = 0;
};

struct Inode {
    Inode(quenlatch_platform::FileDescriptor path_fd, dev_t device, ino_t number)
        : fd(std::move(path_fd)), device(device), number(number) {}

    const quenlatch_platform::FileDescriptor fd;
    const dev_t device;
    const ino_t number;
    mutable OpenFiles opens;
};

class InodeTable {
public:
    // `root` is an O_PATH descriptor of the backing directory, `root_stat` its attributes.
    InodeTable(quenlatch_platform::FileDescriptor root, const struct stat& root_stat);

    // The inode of a node id the kernel holds.
    const Inode& at(NodeId id) const;
    // The node id of the file `st` describes when the table holds it, counting one lookup.
    std::optional<NodeId> find(const struct stat& st);
    // The node id of the file `st` describes, counting one lookup; `path_fd`
    // (an O_PATH descriptor of that file) is kept when the file is new here.
    NodeId remember(quenlatch_platform::FileDescriptor path_fd, const struct stat& st);
    // The kernel dropped `count` lookups; the file is let go at zero.
    void forget(NodeId id, std::uint64_t count);
    // How many files the table holds besides the root.
    std::size_t size() const;

private:
    struct Key {
        dev_t device;
        ino_t number;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(key.number) * 31 + key.device);
        }
    };
    struct Entry {
        std::unique_ptr<Inode> inode;
        std::uint64_t lookups = 0;
    };

    static NodeId id_of(const Inode& inode) { return reinterpret_cast<std::uintptr_t>(&inode); }
    // With the mutex held: the counted id of a held file, or none.
    std::optional<NodeId> count_lookup(const Key& key);

    Inode root_;
    mutable std::mutex mutex_;
    std::unordered_map<Key, Entry, KeyHash> entries_;
};

}  // namespace quenlatch_daemon::mount_helper
