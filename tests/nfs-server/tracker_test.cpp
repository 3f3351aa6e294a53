// The retransmission cache and the listener's address text.

#include <gtest/gtest.h>

#include "nfs-server/net/address.hpp"
#include "nfs-server/rpc/transaction_tracker.hpp"

namespace nfs_server_test {
namespace {

using quenlatch_nfs::rpc::TransactionTracker;
using namespace std::chrono_literals;

// Checks the tracker that recognises repeated RPC calls and the parser for the listener's
// "ip:port" text. Calls are keyed by xid and this hash of the client's address. The first query
// records a call as in progress, marking it processed starts its retention, and queries from then
// until expiry report a repeat. Times are passed in explicitly, so the tests move from t0 through
// minutes without sleeping.
std::uint64_t hash(std::string_view address) { return TransactionTracker::client_hash(address); }

TEST(TransactionTrackerTest, AnsweredCallsAreRememberedForTheRetentionPeriod) {
    TransactionTracker tracker(60s);
    const auto t0 = TransactionTracker::Clock::now();
    // The query also records the call, which is why the same question on the next line gets the
    // opposite answer.
    EXPECT_FALSE(tracker.is_retransmission_at(7, hash("127.0.0.1:700"), t0));
    EXPECT_TRUE(tracker.is_retransmission_at(7, hash("127.0.0.1:700"), t0));  // still in progress
    EXPECT_FALSE(tracker.is_retransmission_at(7, hash("127.0.0.1:701"), t0));  // another port, another key
    tracker.mark_processed_at(7, hash("127.0.0.1:700"), t0);
    EXPECT_TRUE(tracker.is_retransmission_at(7, hash("127.0.0.1:700"), t0 + 59s));
    // The limit is exclusive: an answer 59 s old is remembered, one exactly 60 s old is gone.
    EXPECT_FALSE(tracker.is_retransmission_at(7, hash("127.0.0.1:700"), t0 + 60s));  // expired, taken on again
    // An unseen call marked processed changes nothing.
    tracker.mark_processed_at(9, hash("127.0.0.1:700"), t0);
    EXPECT_FALSE(tracker.is_retransmission_at(9, hash("127.0.0.1:700"), t0 + 61s));
}

TEST(TransactionTrackerTest, AnswersExpireOldestFirstAndCallsInProgressNever) {
    TransactionTracker tracker(60s);
    const auto t0 = TransactionTracker::Clock::now();
    for (std::uint32_t xid = 1; xid <= 3; ++xid) {
        tracker.is_retransmission_at(xid, hash("a:1"), t0);
        tracker.mark_processed_at(xid, hash("a:1"), t0);
    }
    tracker.is_retransmission_at(10, hash("a:1"), t0);
    // Retention runs from the answer, not from first sight: seen at t0 but answered at t0 + 30 s,
    // this call is just 31 s old at t0 + 61 s.
    tracker.mark_processed_at(10, hash("a:1"), t0 + 30s);
    tracker.is_retransmission_at(20, hash("a:1"), t0);  // never answered
    EXPECT_FALSE(tracker.is_retransmission_at(1, hash("a:1"), t0 + 61s));
    EXPECT_TRUE(tracker.is_retransmission_at(10, hash("a:1"), t0 + 61s));
    // An unanswered call has no expiry, so a slow operation is not started twice however late the
    // repeat comes.
    EXPECT_TRUE(tracker.is_retransmission_at(20, hash("a:1"), t0 + 1000s));

    TransactionTracker zero(0s);
    zero.is_retransmission_at(5, hash("a:1"), t0);
    zero.mark_processed_at(5, hash("a:1"), t0);
    // With no retention the answer has expired at the very instant it is given.
    EXPECT_FALSE(zero.is_retransmission_at(5, hash("a:1"), t0));
}

TEST(TransactionTrackerTest, ClientHashesDependOnTheWholeAddressText) {
    EXPECT_EQ(hash("127.0.0.1:700"), hash("127.0.0.1:700"));
    EXPECT_NE(hash("127.0.0.1:700"), hash("127.0.0.1:701"));
    EXPECT_NE(hash("127.0.0.1:700"), 0U);
}

TEST(ParseAddressTest, SplitsAtTheFirstColonAndChecksThePort) {
    // The address part is not checked, so ":1" yields an empty one. "[::1]:0" splits at its first
    // colon, leaving ":1]:0" as a port that cannot be read, and an empty or negative port fails
    // the same way.
    const struct {
        const char* text;
        const char* address;
        int port;  // -1: "Port not in range 0..=65535", -2: "IP Address must be of form ip:port"
    } cases[] = {
        {"127.0.0.1:0", "127.0.0.1", 0},     {"127.0.0.1:+80", "127.0.0.1", 80}, {"127.0.0.1:65535", "127.0.0.1", 65535},
        {":1", "", 1},                       {"127.0.0.1", "", -2},              {"127.0.0.1:65536", "", -1},
        {"127.0.0.1:", "", -1},              {"127.0.0.1:-1", "", -1},           {"[::1]:0", "", -1},
    };
    for (const auto& c : cases) {
        const auto parsed = quenlatch_nfs::net::parse_address(c.text);
        if (c.port >= 0) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(parsed->first, c.address);
            EXPECT_EQ(parsed->second, c.port);
        } else {
            ASSERT_FALSE(parsed) << c.text;
            EXPECT_EQ(parsed.error().message(),
                      c.port == -1 ? "Port not in range 0..=65535" : "IP Address must be of form ip:port");
        }
    }
}

}  // namespace
}  // namespace nfs_server_test
