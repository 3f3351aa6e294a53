#include "mount-fuse/inode_table.hpp"

namespace quenlatch_daemon::mount_helper {

InodeTable::InodeTable(quenlatch_platform::FileDescriptor root, const struct stat& root_stat)
    : root_(std::move(root), root_stat.st_dev, root_stat.st_ino) {}

const Inode& InodeTable::at(NodeId id) const {
    if (id == kRootNode) return root_;
    return *reinterpret_cast<const Inode*>(static_cast<std::uintptr_t>(id));
}

std::optional<NodeId> InodeTable::count_lookup(const Key& key) {
    if (key == Key{root_.device, root_.number}) return kRootNode;
    const auto found = entries_.find(key);
    if (found == entries_.end()) return std::nullopt;
    ++found->second.lookups;
    return id_of(*found->second.inode);
}

std::optional<NodeId> InodeTable::find(const struct stat& st) {
    const std::lock_guard lock(mutex_);
    return count_lookup(Key{st.st_dev, st.st_ino});
}

NodeId InodeTable::remember(quenlatch_platform::FileDescriptor path_fd, const struct stat& st) {
    const Key key{st.st_dev, st.st_ino};
    const std::lock_guard lock(mutex_);
    if (const auto known = count_lookup(key)) return *known;
    Entry& entry = entries_[key];
    entry.inode = std::make_unique<Inode>(std::move(path_fd), st.st_dev, st.st_ino);
    entry.lookups = 1;
    return id_of(*entry.inode);
}

void InodeTable::forget(NodeId id, std::uint64_t count) {
    if (id == kRootNode) return;
    const Inode& inode = at(id);
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(Key{inode.device, inode.number});
    if (found == entries_.end()) return;
    if (found->second.lookups > count) {
        found->second.lookups -= count;
        return;
    }
    entries_.erase(found);
}

std::size_t InodeTable::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace quenlatch_daemon::mount_helper
