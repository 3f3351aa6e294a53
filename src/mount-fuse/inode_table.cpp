#include "mount-fuse/inode_table.hpp"

#include <algorithm>

namespace quenlatch_daemon::nfs::mount_helper {

namespace {

constexpr InodeNumber kRoot = 1;

}  // namespace

InodeTable::InodeTable(std::string root_handle, Clock::duration trusted_for)
    : next_(kRoot + 1), trusted_for_(trusted_for) {
    numbers_.emplace(root_handle, kRoot);
    nodes_.emplace(kRoot, Node{.handle = std::move(root_handle), .lookups = 1});
}

InodeNumber InodeTable::remember(std::string_view handle) {
    const std::lock_guard guard(lock_);
    auto [known, added] = numbers_.try_emplace(std::string(handle), next_);
    if (added) {
        nodes_.emplace(next_, Node{.handle = std::string(handle)});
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

void InodeTable::begin_call(InodeNumber number) {
    const std::lock_guard guard(lock_);
    const auto found = nodes_.find(number);
    if (found == nodes_.end()) return;
    Node& node = found->second;
    if (++node.calls > 1) {
        node.overlapped = true;
        node.attributes.reset();
    }
}

void InodeTable::end_call(InodeNumber number) {
    const std::lock_guard guard(lock_);
    const auto found = nodes_.find(number);
    if (found == nodes_.end() || found->second.calls == 0) return;
    Node& node = found->second;
    if (--node.calls > 0) return;
    if (node.overlapped) node.attributes.reset();
    node.overlapped = false;
}

void InodeTable::note_attributes(InodeNumber number, const fattr3& attributes, Clock::time_point now) {
    const std::lock_guard guard(lock_);
    const auto found = nodes_.find(number);
    if (found == nodes_.end() || found->second.overlapped) return;
    found->second.attributes = attributes;
    found->second.attributes_seen = now;
}

void InodeTable::drop_attributes(InodeNumber number) {
    const std::lock_guard guard(lock_);
    if (const auto found = nodes_.find(number); found != nodes_.end()) found->second.attributes.reset();
}

std::optional<FreshAttributes> InodeTable::fresh_attributes(InodeNumber number, Clock::time_point now) const {
    const std::lock_guard guard(lock_);
    const auto found = nodes_.find(number);
    if (found == nodes_.end() || !found->second.attributes) return std::nullopt;
    const double left = seconds_left(found->second.attributes_seen, now);
    if (left <= 0) return std::nullopt;
    return FreshAttributes{*found->second.attributes, left};
}

void InodeTable::note_made_directory(InodeNumber dir, Clock::time_point now) {
    const std::lock_guard guard(lock_);
    const auto found = nodes_.find(dir);
    if (found == nodes_.end()) return;
    found->second.made = now;
    found->second.names_made.clear();
}

void InodeTable::note_name(InodeNumber dir, std::string_view name, Clock::time_point now) {
    const std::lock_guard guard(lock_);
    const auto found = nodes_.find(dir);
    if (found == nodes_.end() || !found->second.made) return;
    Node& node = found->second;
    if (seconds_left(*node.made, now) > 0) {
        node.names_made.emplace(name);
        return;
    }
    node.made.reset();
    node.names_made.clear();
}

void InodeTable::drop_names(InodeNumber dir) {
    const std::lock_guard guard(lock_);
    const auto found = nodes_.find(dir);
    if (found == nodes_.end()) return;
    found->second.made.reset();
    found->second.names_made.clear();
}

std::optional<double> InodeTable::known_missing(InodeNumber dir, std::string_view name, Clock::time_point now) const {
    const std::lock_guard guard(lock_);
    const auto found = nodes_.find(dir);
    if (found == nodes_.end() || !found->second.made) return std::nullopt;
    const double left = seconds_left(*found->second.made, now);
    if (left <= 0 || found->second.names_made.contains(std::string(name))) return std::nullopt;
    return left;
}

double InodeTable::seconds_left(Clock::time_point seen, Clock::time_point now) const {
    return std::chrono::duration<double>(trusted_for_ - (now - seen)).count();
}

}  // namespace quenlatch_daemon::nfs::mount_helper
