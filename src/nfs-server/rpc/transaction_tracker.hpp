#pragma once

// Remembers which calls the server has taken on, so that a call the client
// sends again with the same xid from the same address is not carried out a
// second time. Answered calls are forgotten a retention period after their
// answer; calls still in progress are never forgotten.

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quenlatch_nfs::rpc {

class TransactionTracker {
public:
    using Clock = std::chrono::steady_clock;
    using Key = std::pair<std::uint32_t, std::uint64_t>;  // xid, client hash

    explicit TransactionTracker(Clock::duration retention);

    // True when the call is known; otherwise it is recorded as in progress.
    bool is_retransmission(std::uint32_t xid, std::uint64_t client_hash) {
        return is_retransmission_at(xid, client_hash, Clock::now());
    }
    void mark_processed(std::uint32_t xid, std::uint64_t client_hash) {
        mark_processed_at(xid, client_hash, Clock::now());
    }
    // With the clock reading given, for tests of expiry.
    bool is_retransmission_at(std::uint32_t xid, std::uint64_t client_hash, Clock::time_point now);
    void mark_processed_at(std::uint32_t xid, std::uint64_t client_hash, Clock::time_point now);

    // SipHash-1-3 (keys zero) of the client's address text followed by the
    // byte 0xFF; a connection computes it once.
    static std::uint64_t client_hash(std::string_view client_addr);

private:
    struct KeyHash {
        std::size_t operator()(const Key& key) const { return key.second ^ (std::uint64_t{key.first} * 0x9E3779B97F4A7C15ULL); }
    };
    struct State {
        bool processed = false;
        Clock::time_point at;
    };

    Clock::duration retention_;
    std::mutex mutex_;
    std::unordered_map<Key, State, KeyHash> calls_;
    std::deque<std::pair<Clock::time_point, Key>> answered_;
};

}  // namespace quenlatch_nfs::rpc
