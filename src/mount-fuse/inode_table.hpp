#pragma once

// The files the kernel knows by node id, found again by their (device,
// inode number); the kernel's node id is the entry's address, so a call
// reaches its file without a search. An entry is kept while the kernel's
// count of lookups of it is above zero, or while a name of another entry
// lies in it. The backing directory itself is FUSE_ROOT_ID and is never
// forgotten.
//
// A tree may hold more files than the process may open: only the most
// recently used entries keep an O_PATH descriptor of their file (and every
// one with an open file, whose descriptors count apart), the others open
// theirs again when a call needs it, from their parent's descriptor and a
// name they were seen under, and are stale (ESTALE) when no such name leads
// to the same file any more.

#include <errno.h>
#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_descriptor.hpp"

namespace quenlatch_daemon::mount_helper {

using NodeId = std::uint64_t;
inline constexpr NodeId kRootNode = 1;

// An O_PATH descriptor of a file, open while any holder keeps it.
using PathHandle = std::shared_ptr<const quenlatch_platform::FileDescriptor>;

// The open files of one inode, as the kernel's passthrough counts them
// (passthrough_files.hpp).
struct OpenFiles {
    std::mutex mutex;
    std::int32_t backing_id = 0;
    std::uint32_t passed_through = 0;
    std::uint32_t plain = 0;
};

class Inode {
public:
    Inode(dev_t device, ino_t number) : device(device), number(number) {}

    const dev_t device;
    const ino_t number;
    mutable OpenFiles opens;

private:
    friend class InodeTable;
    struct Name {
        NodeId parent;
        std::string name;
    };
    // The rest is the table's, under its mutex.
    PathHandle fd;
    std::vector<Name> names;
    std::uint64_t lookups = 0;
    // Names of other entries in this directory, and opens of this file.
    std::uint64_t children = 0;
    std::uint64_t open_files = 0;
    std::list<Inode*>::iterator recent;
    bool in_recent = false;
};

class InodeTable {
public:
    // `root` is an O_PATH descriptor of the backing directory, `root_stat`
    // its attributes; at most `held_limit` entries (never fewer than a few)
    // keep a descriptor without an open file.
    InodeTable(quenlatch_platform::FileDescriptor root, const struct stat& root_stat, std::size_t held_limit,
               std::function<void()> limit_met = [] {});

    // The inode of a node id the kernel holds.
    const Inode& at(NodeId id) const;
    // A descriptor of the file of `id`, opened again when it was let go.
    std::expected<PathHandle, int> path_of(NodeId id);
    // The node id of the file `st` describes when the table holds it,
    // counting one lookup of it under `name` in `parent`.
    std::optional<NodeId> find(const struct stat& st, NodeId parent, std::string_view name);
    // The same for a file the table may not hold yet: `path_fd` (an O_PATH
    // descriptor of it) is kept when it is new here.
    NodeId remember(quenlatch_platform::FileDescriptor path_fd, const struct stat& st, NodeId parent,
                    std::string_view name);
    // The kernel dropped `count` lookups; the file is let go at zero.
    void forget(NodeId id, std::uint64_t count);

    // The file `st` describes lost its `name` in `parent` (unlinked, or
    // another file renamed over it).
    void unnamed(const struct stat& st, NodeId parent, std::string_view name);
    // The file `st` describes went from `name` in `parent` to `new_name` in `new_parent`.
    void renamed(const struct stat& st, NodeId parent, std::string_view name, NodeId new_parent,
                 std::string_view new_name);

    // The process met its limit of open files: the descriptors kept are
    // halved from here on. False when none is left to let go.
    bool make_room();
    // The descriptor `open_call` opens, called once more after make_room
    // when the limit was met; `limit_met` is told when that did not help.
    template <typename Open>
    int open_with_room(Open open_call) {
        int fd = open_call();
        if (fd >= 0 || errno != EMFILE) return fd;
        if (make_room()) fd = open_call();
        if (fd < 0 && errno == EMFILE) {
            limit_met_();
            errno = EMFILE;
        }
        return fd;
    }

    // A file of `id` is open: its descriptor `fd` stays until closed.
    void opened(NodeId id, PathHandle fd);
    void closed(NodeId id);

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

    static NodeId id_of(const Inode& inode) { return reinterpret_cast<std::uintptr_t>(&inode); }
    Inode& entry_at(NodeId id) { return const_cast<Inode&>(at(id)); }
    // With the mutex held from here on.
    Inode* held_entry(const Key& key);
    void add_name(Inode& inode, NodeId parent, std::string_view name);
    bool drop_name(Inode& inode, NodeId parent, std::string_view name);
    // Keeps `fd` as the descriptor of `inode`, the most recently used.
    void keep(Inode& inode, PathHandle fd);
    void touch(Inode& inode);
    void leave_recent(Inode& inode);
    void let_go_beyond_limit();
    // Keeps the parents of `names` from going while they are tried.
    std::vector<Inode::Name> pinned_names(const Inode& inode);
    void unpin(const std::vector<Inode::Name>& names);
    std::expected<PathHandle, int> reopen(const Inode& inode, const std::vector<Inode::Name>& names);
    // Erases `inode` once nothing holds it, and so each parent it held.
    void erase_if_unheld(Inode& inode);

    Inode root_;
    std::size_t held_limit_;
    const std::function<void()> limit_met_;
    mutable std::mutex mutex_;
    std::unordered_map<Key, std::unique_ptr<Inode>, KeyHash> entries_;
    // Entries with a descriptor and no open file, the most recently used first.
    std::list<Inode*> recent_;
};

}  // namespace quenlatch_daemon::mount_helper
