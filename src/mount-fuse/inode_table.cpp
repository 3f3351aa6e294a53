/*
 * Turns node ids into O_PATH descriptors and keeps the entries behind them alive by three counts:
 * lookups, names of other entries inside, and open files. A lookup goes through find or remember,
 * path_of lends the descriptor, and whatever lowers a count ends in erase_if_unheld, which may
 * take the parents along. recent_ orders the descriptors that have no open file, and the oldest
 * are dropped beyond held_limit_. One mutex guards this state, but reopen runs without it, because
 * it calls path_of and make_room, which lock it themselves.
 */
#include "mount-fuse/inode_table.hpp"

#include <errno.h>
#include <fcntl.h>

#include <algorithm>

namespace quenlatch_daemon::mount_helper {

using quenlatch_platform::FileDescriptor;

namespace {

// Names kept of one file: a hard-linked file looked up under many, or one
// renamed beside the mount again and again, keeps the latest.
constexpr std::size_t kNamesKept = 8;
// Descriptors kept however crowded the process is.
constexpr std::size_t kFewestHeld = 16;

}  // namespace

InodeTable::InodeTable(FileDescriptor root, const struct stat& root_stat, std::size_t held_limit,
                       std::function<void()> limit_met)
    : root_(root_stat.st_dev, root_stat.st_ino),
      held_limit_(std::max(kFewestHeld, held_limit)),
      limit_met_(std::move(limit_met)) {
    // The root's descriptor never enters recent_, so it is never let go, and the climb through
    // parents in path_of and reopen ends here at the latest.
    root_.fd = std::make_shared<const FileDescriptor>(std::move(root));
}

const Inode& InodeTable::at(NodeId id) const {
    // Any other id is used as an address unchecked, so it must belong to an entry that still
    // exists.
    if (id == kRootNode) return root_;
    return *reinterpret_cast<const Inode*>(static_cast<std::uintptr_t>(id));
}

std::expected<PathHandle, int> InodeTable::path_of(NodeId id) {
    Inode& inode = entry_at(id);
    std::vector<Inode::Name> names;
    {
        const std::lock_guard lock(mutex_);
        if (inode.fd) {
            touch(inode);
            return inode.fd;
        }
        // The names are copied because another call may change inode.names once the mutex is
        // released.
        names = pinned_names(inode);
    }
    auto found = reopen(inode, names);
    const std::lock_guard lock(mutex_);
    unpin(names);
    if (!found) return found;
    // Another call may have reopened the file meanwhile; its descriptor wins, and the one found
    // here closes with its last holder.
    if (inode.fd) {
        touch(inode);
        return inode.fd;
    }
    keep(inode, *found);
    return found;
}

std::expected<PathHandle, int> InodeTable::reopen(const Inode& inode, const std::vector<Inode::Name>& names) {
    // ESTALE stands when every name is gone or leads to another file; a different failure, such as
    // EACCES, replaces it, so that a passing error is not taken for a lost file.
    int error = ESTALE;
    for (const Inode::Name& place : names) {
        const auto dir = path_of(place.parent);
        if (!dir) {
            if (dir.error() != ESTALE) error = dir.error();
            continue;
        }
        FileDescriptor fd(open_with_room(
            [&] { return ::openat((*dir)->get(), place.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }));
        struct stat st {};
        if (!fd.valid() || ::fstatat(fd.get(), "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) error = errno;
            continue;
        }
        // Another file now stands at that name.
        if (st.st_dev != inode.device || st.st_ino != inode.number) continue;
        return std::make_shared<const FileDescriptor>(std::move(fd));
    }
    return std::unexpected(error);
}

std::vector<Inode::Name> InodeTable::pinned_names(const Inode& inode) {
    // One count for each name, so a parent holding two of them is pinned twice and unpin must get
    // the same list back.
    for (const Inode::Name& place : inode.names) ++entry_at(place.parent).children;
    return inode.names;
}

void InodeTable::unpin(const std::vector<Inode::Name>& names) {
    for (const Inode::Name& place : names) {
        Inode& parent = entry_at(place.parent);
        --parent.children;
        erase_if_unheld(parent);
    }
}

Inode* InodeTable::held_entry(const Key& key) {
    if (key == Key{root_.device, root_.number}) return &root_;
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : found->second.get();
}

std::optional<NodeId> InodeTable::find(const struct stat& st, NodeId parent, std::string_view name) {
    const std::lock_guard lock(mutex_);
    Inode* inode = held_entry(Key{st.st_dev, st.st_ino});
    if (inode == nullptr) return std::nullopt;
    // Lookups of the root are not counted, which matches forget ignoring them.
    if (inode == &root_) return kRootNode;
    ++inode->lookups;
    add_name(*inode, parent, name);
    return id_of(*inode);
}

NodeId InodeTable::remember(FileDescriptor path_fd, const struct stat& st, NodeId parent, std::string_view name) {
    const Key key{st.st_dev, st.st_ino};
    const std::lock_guard lock(mutex_);
    // Searched again under the mutex, since another call may have added the file after a find that
    // missed; a second entry would give one file two node ids.
    Inode* inode = held_entry(key);
    if (inode == &root_) return kRootNode;
    if (inode == nullptr) inode = (entries_[key] = std::make_unique<Inode>(st.st_dev, st.st_ino)).get();
    ++inode->lookups;
    add_name(*inode, parent, name);
    if (inode->fd)
        touch(*inode);
    else
        keep(*inode, std::make_shared<const FileDescriptor>(std::move(path_fd)));
    return id_of(*inode);
}

void InodeTable::forget(NodeId id, std::uint64_t count) {
    if (id == kRootNode) return;
    const std::lock_guard lock(mutex_);
    Inode& inode = entry_at(id);
    // Capped so the unsigned count cannot wrap: forgetting 5 of 3 lookups leaves 0.
    inode.lookups -= std::min(count, inode.lookups);
    erase_if_unheld(inode);
}

void InodeTable::unnamed(const struct stat& st, NodeId parent, std::string_view name) {
    const std::lock_guard lock(mutex_);
    // Only the name goes here; the entry stays while a lookup, a child or an open file holds it.
    if (Inode* inode = held_entry(Key{st.st_dev, st.st_ino})) drop_name(*inode, parent, name);
}

void InodeTable::renamed(const struct stat& st, NodeId parent, std::string_view name, NodeId new_parent,
                         std::string_view new_name) {
    const std::lock_guard lock(mutex_);
    Inode* inode = held_entry(Key{st.st_dev, st.st_ino});
    if (inode == nullptr) return;
    // The new name first: dropping the old one may let its directory go.
    add_name(*inode, new_parent, new_name);
    drop_name(*inode, parent, name);
}

void InodeTable::opened(NodeId id, PathHandle fd) {
    const std::lock_guard lock(mutex_);
    Inode& inode = entry_at(id);
    if (&inode == &root_) return;
    ++inode.open_files;
    if (!inode.fd) inode.fd = std::move(fd);
    // Out of recent_, the descriptor neither counts towards held_limit_ nor can be let go while
    // the file is open.
    leave_recent(inode);
}

void InodeTable::closed(NodeId id) {
    const std::lock_guard lock(mutex_);
    Inode& inode = entry_at(id);
    // The root is tested first because opened never counted it; for others only the last close
    // goes on.
    if (&inode == &root_ || --inode.open_files != 0) return;
    if (inode.fd) keep(inode, inode.fd);
    // The kernel may have forgotten the file while it was open, in which case this close is what
    // erases it.
    erase_if_unheld(inode);
}

bool InodeTable::make_room() {
    const std::lock_guard lock(mutex_);
    if (recent_.size() <= kFewestHeld) return false;
    // With 100 descriptors kept the limit becomes 50 and the 50 oldest go; with 20 it becomes 16,
    // and at 16 make_room gives up.
    held_limit_ = std::max(kFewestHeld, recent_.size() / 2);
    let_go_beyond_limit();
    return true;
}

std::size_t InodeTable::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

void InodeTable::add_name(Inode& inode, NodeId parent, std::string_view name) {
    if (&inode == &root_) return;
    auto& names = inode.names;
    const auto same = std::find_if(names.begin(), names.end(),
                                   [&](const Inode::Name& place) { return place.parent == parent && place.name == name; });
    if (same != names.end()) {
        // A name seen again moves to the front, so A, B, C becomes C, A, B when C is seen; reopen
        // tries the latest first.
        std::rotate(names.begin(), same, same + 1);
        return;
    }
    // Counted before a name may be dropped below, so the directory cannot be erased in between.
    ++entry_at(parent).children;
    names.insert(names.begin(), Inode::Name{parent, std::string(name)});
    if (names.size() > kNamesKept) drop_name(inode, names.back().parent, std::string(names.back().name));
}

bool InodeTable::drop_name(Inode& inode, NodeId parent, std::string_view name) {
    auto& names = inode.names;
    const auto same = std::find_if(names.begin(), names.end(),
                                   [&](const Inode::Name& place) { return place.parent == parent && place.name == name; });
    if (same == names.end()) return false;
    names.erase(same);
    Inode& directory = entry_at(parent);
    --directory.children;
    erase_if_unheld(directory);
    return true;
}

void InodeTable::keep(Inode& inode, PathHandle fd) {
    inode.fd = std::move(fd);
    if (inode.open_files != 0) return;
    touch(inode);
    let_go_beyond_limit();
}

void InodeTable::touch(Inode& inode) {
    if (&inode == &root_ || inode.open_files != 0) return;
    if (inode.in_recent) {
        // splice moves the node without invalidating inode.recent.
        recent_.splice(recent_.begin(), recent_, inode.recent);
        return;
    }
    recent_.push_front(&inode);
    inode.recent = recent_.begin();
    inode.in_recent = true;
}

void InodeTable::leave_recent(Inode& inode) {
    if (!inode.in_recent) return;
    recent_.erase(inode.recent);
    inode.in_recent = false;
}

void InodeTable::let_go_beyond_limit() {
    while (recent_.size() > held_limit_) {
        Inode& last = *recent_.back();
        leave_recent(last);
        // Closed once the last call using it is done.
        last.fd.reset();
    }
}

void InodeTable::erase_if_unheld(Inode& inode) {
    if (&inode == &root_ || inode.lookups != 0 || inode.children != 0 || inode.open_files != 0) return;
    leave_recent(inode);
    // Taken out first, because erasing the entry destroys the inode, and callers must not use it
    // afterwards. Erasing the last file of a forgotten directory then erases that directory, and
    // so on upwards.
    const std::vector<Inode::Name> names = std::move(inode.names);
    entries_.erase(Key{inode.device, inode.number});
    for (const Inode::Name& place : names) {
        Inode& parent = entry_at(place.parent);
        --parent.children;
        erase_if_unheld(parent);
    }
}

}  // namespace quenlatch_daemon::mount_helper
