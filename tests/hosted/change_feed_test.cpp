// The change feed against the fake service's WebSocket: a second device
// follows the first without a command, the feed comes back after the service
// closes or refuses it, and a stop ends it at once.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hosted/feed/feed_connection.hpp"
#include "feed_runtime.hpp"
#include "hosted/sync/push.hpp"
#include "hosted_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using hosted_test::FeedRuntime;
using quenlatch_daemon::feed::FeedAddress;
using quenlatch_daemon::feed::PullMarks;
using store_test::value_of;

// Polls until `done` holds or a generous limit passes.
template <class Check>
bool eventually(Check done, std::chrono::seconds limit = 60s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class ChangeFeedTest : public hosted_test::TwoDevicesOnOneDrive {
protected:
    // The feed's opening requests, as the service logged them.
    nlohmann::json openings() {
        nlohmann::json found = nlohmann::json::array();
        for (const auto& entry : service->log())
            if (entry["path"].get<std::string>().starts_with("/v1/drives/drive-1/ws")) found.push_back(entry);
        return found;
    }
    int open_feeds() { return service->facts().value("ws_open", -1); }

    std::atomic<int> pulls_begun{0}, pulls_ended{0};
    PullMarks marks() {
        return {[this] { ++pulls_begun; }, [this] { ++pulls_ended; }};
    }
};

TEST_F(ChangeFeedTest, EditsOnOneDeviceAppearOnTheOtherWithoutACommand) {
    FeedRuntime runtime;
    runtime.start(b, *client, marks(), {.ping_interval = 200ms});
    ASSERT_TRUE(eventually([&] { return open_feeds() == 1; }));

    write(a, "notes.txt", "from a");
    value_of(quenlatch_daemon::sync::push_workspace(*client, a));
    ASSERT_TRUE(eventually([&] { return head(b) == head(a); })) << head(b);
    EXPECT_EQ(tree_hash(b), tree_hash(a));
    ASSERT_TRUE(eventually([&] { return pulls_ended.load() == 1; }));
    EXPECT_EQ(pulls_begun.load(), 1);

    // The opening request: the cursor in the address, the token in a header, the version.
    const auto opening = openings().at(0);
    EXPECT_EQ(opening["path"], "/v1/drives/drive-1/ws?after_revision=0");
    EXPECT_TRUE(opening["authorization"].get<std::string>().starts_with("Bearer drive-")) << opening;
    EXPECT_EQ(opening["version"], "0.2.0");
    // Pings keep going while the feed is quiet.
    EXPECT_TRUE(eventually([&] { return service->facts().value("ws_pings", 0) >= 2; }));

    // A stop closes the feed with a Close frame; the service sees it go.
    runtime.stop();
    EXPECT_TRUE(eventually([&] { return open_feeds() == 0; }));
    EXPECT_EQ(openings().size(), 1u);
}

TEST_F(ChangeFeedTest, AFeedClosedOrRefusedByTheServiceComesBackWithBackoff) {
    // Two refused upgrades, then a connection the service closes.
    service->script({{"method", "GET"}, {"path", "/v1/drives/drive-1/ws"}, {"status", 503}, {"times", 2}});
    FeedRuntime runtime;
    runtime.start(b, *client, marks());
    ASSERT_TRUE(eventually([&] { return open_feeds() == 1; }));
    write(a, "while-away.txt", "committed while b's feed was down");
    value_of(quenlatch_daemon::sync::push_workspace(*client, a));
    ASSERT_TRUE(eventually([&] { return head(b) == head(a); }));

    service->close_feeds();
    ASSERT_TRUE(eventually([&] { return openings().size() == 4; }));
    const auto times = openings();
    const auto gap = [&](std::size_t i) { return times[i]["at"].get<double>() - times[i - 1]["at"].get<double>(); };
    // 1 s, then 2 s (each stretched by at most a fifth); once connected, 1 s again.
    EXPECT_GE(gap(1), 1.0);
    EXPECT_GE(gap(2), 2.0);
    EXPECT_GE(gap(3), 1.0);
    EXPECT_LT(gap(3), gap(2));
    // The new connection asks only for what came after the saved cursor.
    EXPECT_EQ(times[3]["path"], "/v1/drives/drive-1/ws?after_revision=1");
    EXPECT_TRUE(eventually([&] { return open_feeds() == 1; }));
}

TEST_F(ChangeFeedTest, AStopDuringTheBackoffEndsTheFeedAtOnce) {
    service->script({{"method", "GET"}, {"path", "/v1/drives/drive-1/ws"}, {"status", 401}, {"times", 100}});
    FeedRuntime runtime;
    runtime.start(b, *client, marks(), {.first_backoff = 600s});
    ASSERT_TRUE(eventually([&] { return openings().size() == 1; }));
    const auto began = std::chrono::steady_clock::now();
    runtime.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 60s);
    EXPECT_EQ(openings().size(), 1u);
    EXPECT_EQ(pulls_begun.load(), 0);
}

TEST(FeedAddress, OnlySecureOrLoopbackAddressesAreRead) {
    using quenlatch_daemon::feed::read_feed_address;
    EXPECT_EQ(value_of(read_feed_address("wss://drive.example.com/v1/drives/d/ws?after_revision=3")),
              (FeedAddress{true, "drive.example.com", "443", "/v1/drives/d/ws?after_revision=3"}));
    EXPECT_EQ(value_of(read_feed_address("ws://127.0.0.1:8080/v1/drives/d/ws")),
              (FeedAddress{false, "127.0.0.1", "8080", "/v1/drives/d/ws"}));
    EXPECT_EQ(value_of(read_feed_address("wss://[::1]:9/x")), (FeedAddress{true, "::1", "9", "/x"}));
    for (const char* refused : {"ws://drive.example.com/v1/drives/d/ws", "https://drive.example.com/ws",
                                "wss://user@drive.example.com/ws", "wss:///ws", "drive.example.com/ws"})
        EXPECT_FALSE(read_feed_address(refused)) << refused;
}

TEST(FeedAddress, TheTokenTravelsOnlyAsAValidHeaderValue) {
    using quenlatch_daemon::feed::bearer_header;
    EXPECT_EQ(bearer_header("abc.def\tghi")->view(), "Bearer abc.def\tghi");
    EXPECT_FALSE(bearer_header("abc\r\nx-injected: 1"));
    EXPECT_FALSE(bearer_header("caf\xc3\xa9"));
}

}  // namespace
