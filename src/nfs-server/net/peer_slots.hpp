#pragma once

// How many connections each peer address may hold open at once. Every
// connection can hold a record of up to 1 MiB while it arrives, so without a
// limit a local program opening hundreds of connections that never finish a
// record would grow the daemon's memory at will. A connection past the
// limit is closed before a byte is read.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quenlatch_nfs::net {

class PeerSlots : public std::enable_shared_from_this<PeerSlots> {
public:
    explicit PeerSlots(std::size_t per_peer) : per_peer_(per_peer) {}

    // Held for as long as the connection is open; gives its slot back when dropped.
    class Slot {
    public:
        Slot(std::shared_ptr<PeerSlots> owner, std::string peer) : owner_(std::move(owner)), peer_(std::move(peer)) {}
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        std::shared_ptr<PeerSlots> owner_;
        std::string peer_;
    };

    // A slot for one more connection of `peer`, or none when it holds its limit.
    std::unique_ptr<Slot> take(const std::string& peer);

private:
    void give_back(const std::string& peer);

    std::size_t per_peer_;
    std::mutex lock_;
    std::map<std::string, std::size_t> open_;
};

}  // namespace quenlatch_nfs::net
