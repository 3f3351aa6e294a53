#pragma once

// Buffers of bytes passed from one producing thread to two consumers (a
// digest, and the restore's scratch file or the backup's sealing), a few in
// flight: a buffer is filled again only once both consumers are done with it.

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "crypto/secure.hpp"
#include "protocol/json/codec.hpp"

namespace quenlatch_store::backup {

class HandOffRing {
public:
    using Take = std::function<bool(std::span<const std::uint8_t>)>;

    // Without `digested` only the second consumer takes the buffers.
    explicit HandOffRing(bool digested) : digested_(digested) {}
    ~HandOffRing() {
        for (auto& buffer : buffers_) quenlatch_crypto::wipe(buffer);
    }
    // The producer's buffer, empty at first and after each pass_on().
    quenlatch_protocol::Bytes& filling() { return buffers_[passed_ % kDepth]; }
    // The filled buffer goes to the consumers; waits for the next one to be
    // free. False once a consumer gave up.
    bool pass_on() {
        std::unique_lock lock(mutex_);
        ++passed_;
        changed_.notify_all();
        changed_.wait(lock, [&] {
            const std::size_t taken = digested_ ? std::min(taken_[0], taken_[1]) : taken_[1];
            return passed_ - taken < kDepth || stopped_;
        });
        filling().clear();
        return !stopped_;
    }
    void finish() {
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    // Consumer `which` (0 the digest, 1 the other) takes every buffer passed
    // on, in order, until finish(); `take` answering false stops everything.
    void consume(int which, const Take& take) {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return taken_[which] < passed_ || finished_ || stopped_; });
            if (stopped_ || taken_[which] == passed_) return;
            const std::span<const std::uint8_t> buffer = buffers_[taken_[which] % kDepth];
            lock.unlock();
            const bool going_on = take(buffer);
            lock.lock();
            ++taken_[which];
            if (!going_on) stopped_ = true;
            changed_.notify_all();
        }
    }

private:
    static constexpr std::size_t kDepth = 4;
    const bool digested_;
    std::array<quenlatch_protocol::Bytes, kDepth> buffers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t passed_ = 0;
    std::array<std::size_t, 2> taken_{};
    bool finished_ = false;
    bool stopped_ = false;
};

}  // namespace quenlatch_store::backup
