#include "mount-fuse/inode_table.hpp"

#include <algorithm>

namespace quenlatch_daemon::nfs::mount_helper {

namespace {

constexpr InodeNumber kRoot = 1;

}  // namespace

InodeTable::InodeTable(std::string root_handle) : next_(kRoot + 1) {
    numbers_.emplace(root_handle, kRoot);
    nodes_.emplace(kRoot, Node{std::move(root_handle), 1});
}

InodeNumber InodeTable::remember(std::string_view handle) {
    const std::lock_guard guard(lock_);
    auto [known, added] = numbers_.try_emplace(std::string(handle), next_);
    if (added) {
        nodes_.emplace(next_, Node{std::string(handle), 0});
        ++next_;
    }
    ++nodes_.at(known->second).lookups;
    return known->second;
}

std::optional<std::string> InodeTable::handle(InodeNumber number) const {
    const std::lock_guard guard(lock_);
    const auto found = nodes_.find(number);
    if (found == nodes_.end()) return std::nullopt;
    return found->second.handle;
}

void InodeTable::forget(InodeNumber number, std::uint64_t lookups) {
    if (number == kRoot) return;
    const std::lock_guard guard(lock_);
    const auto found = nodes_.find(number);
    if (found == nodes_.end()) return;
    Node& node = found->second;
    node.lookups -= std::min(node.lookups, lookups);
    if (node.lookups > 0) return;
    numbers_.erase(node.handle);
    nodes_.erase(found);
}

std::size_t InodeTable::size() const {
    const std::lock_guard guard(lock_);
    return nodes_.size();
}

}  // namespace quenlatch_daemon::nfs::mount_helper
