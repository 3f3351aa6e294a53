/*
 * Keeps one map of known calls and one queue of answered ones, both under the same mutex. A first
 * sighting puts the call in the map as in progress; marking it processed stamps it and queues it.
 * Expiry has no timer: each lookup first removes old answers from the front of the queue.
 */
#include "nfs-server/rpc/transaction_tracker.hpp"

#include <array>
#include <string>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace quenlatch_nfs::rpc {

namespace {

// Returns 0 if any OpenSSL step fails. The algorithm is fetched once and kept for the life of the
// process.
std::uint64_t siphash13(std::string_view bytes) {
    static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
    std::array<unsigned char, 16> key{};
    unsigned int size = 8, c_rounds = 1, d_rounds = 3;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &size),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
        OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
        OSSL_PARAM_construct_end(),
    };
    std::array<unsigned char, 8> out{};
    EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
    std::size_t written = 0;
    // Setting the size before the key makes the key set up an 8-byte hash.
    const bool done = context != nullptr && EVP_MAC_CTX_set_params(context, params) &&
                      EVP_MAC_init(context, key.data(), key.size(), params) &&
                      EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) &&
                      EVP_MAC_final(context, out.data(), &written, out.size());
    EVP_MAC_CTX_free(context);
    std::uint64_t value = 0;
    // Starts at the last byte so that out[0] ends lowest: 34 12 followed by six zero bytes gives
    // 0x1234.
    if (done)
        for (int i = 7; i >= 0; --i) value = (value << 8) | out[i];  // SipHash's output is little-endian
    return value;
}

}  // namespace

TransactionTracker::TransactionTracker(Clock::duration retention) : retention_(retention) { calls_.reserve(256); }

std::uint64_t TransactionTracker::client_hash(std::string_view client_addr) {
    std::string bytes(client_addr);
    bytes.push_back('\xFF');
    return siphash13(bytes);
}

// Lookup and insertion share one lock, so of two threads bringing the same call only one gets
// false and carries it out.
bool TransactionTracker::is_retransmission_at(std::uint32_t xid, std::uint64_t client_hash, Clock::time_point now) {
    const Key key{xid, client_hash};
    std::lock_guard lock(mutex_);
    while (!answered_.empty()) {
        const auto& [instant, old_key] = answered_.front();
        // Answers are queued as they are marked, so the scan stops at the first one still young.
        // With 60 s retention, an answer at second 100 stays at 159 and goes at 160.
        if (instant > now || now - instant < retention_) break;
        // The time must match because a call marked twice has two queue entries, and only the
        // newer may erase it. Both names refer into the front element, so the pop comes last.
        if (auto found = calls_.find(old_key); found != calls_.end() && found->second.processed && found->second.at == instant)
            calls_.erase(found);
        answered_.pop_front();
    }
    if (calls_.contains(key)) return true;
    calls_.emplace(key, State{});
    return false;
}

void TransactionTracker::mark_processed_at(std::uint32_t xid, std::uint64_t client_hash, Clock::time_point now) {
    const Key key{xid, client_hash};
    std::lock_guard lock(mutex_);
    auto found = calls_.find(key);
    // A call that was never recorded is ignored, so the queue gains no entry without a map entry
    // behind it.
    if (found == calls_.end()) return;
    found->second = State{true, now};
    answered_.emplace_back(now, key);
}

}  // namespace quenlatch_nfs::rpc
