/*
 * Counts open connections per peer under one lock. Each Slot shares ownership of the counter, so
 * the counter outlives every connection that must still give its place back.
 */
#include "nfs-server/net/peer_slots.hpp"

namespace quenlatch_nfs::net {

PeerSlots::Slot::~Slot() {
    if (owner_) owner_->give_back(peer_);
}

std::unique_ptr<PeerSlots::Slot> PeerSlots::take(const std::string& peer) {
    std::lock_guard guard(lock_);
    std::size_t& open = open_[peer];
    if (open >= per_peer_) return nullptr;
    ++open;
    return std::make_unique<Slot>(shared_from_this(), peer);
}

void PeerSlots::give_back(const std::string& peer) {
    std::lock_guard guard(lock_);
    const auto found = open_.find(peer);
    if (found == open_.end()) return;
    // Dropping entries at zero keeps departed peers from piling up in the map.
    if (--found->second == 0) open_.erase(found);
}

}  // namespace quenlatch_nfs::net
