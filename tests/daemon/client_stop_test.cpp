// Clients of a daemon that stops, is stopping, is stopped by a signal, or
// holds keys its client cannot open.

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "daemon/client/client.hpp"
#include "daemon/workspace_lock.hpp"
#include "daemon_fixture.hpp"

namespace daemon_test {
namespace {

namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;

pid_t daemon_pid(const fs::path& workspace) { return std::stoi(read_text(workspace / "daemon.lock")); }

class ClientStops : public DaemonTest {
protected:
    void SetUp() override {
        create_workspace();
        store_credential();
    }
    quenlatch_daemon::Client client(std::chrono::seconds limit = std::chrono::seconds(10)) const {
        auto options = client_options();
        options.handshake_limit = limit;
        options.quick_reply_limit = limit;
        return quenlatch_daemon::Client(workspace(), std::nullopt, options);
    }
};

// The connection a client keeps between its requests is refused by a daemon
// that stops: the next request goes to a new daemon.
TEST_F(ClientStops, ARequestAfterTheDaemonStoppedGoesToANewOne) {
    auto kept = client();
    ASSERT_TRUE(kept.request(cmd::Status{}));
    const pid_t first = daemon_pid(workspace());
    ASSERT_TRUE(request(cmd::Shutdown{}));
    EXPECT_FALSE(lock_held(workspace()));

    auto status = kept.request(cmd::Status{});
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_TRUE(std::holds_alternative<reply::Status>(*status));
    EXPECT_NE(daemon_pid(workspace()), first);
}

// A daemon on its way out has removed its socket and still holds the lock:
// the request waits for it to go and starts the next.
TEST_F(ClientStops, ARequestWaitsForAStoppingDaemonThenStartsOne) {
    auto taken = quenlatch_daemon::WorkspaceLock::take(workspace());
    ASSERT_TRUE(taken);
    std::optional<quenlatch_daemon::WorkspaceLock> held(std::move(*taken));
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        held.reset();
    });
    auto status = request(cmd::Status{});
    releaser.join();
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_TRUE(lock_held(workspace()));
}

// A daemon stopped by SIGSTOP answers nothing: requests fail within their
// limits, and `shutdown` still stops it.
TEST_F(ClientStops, AStoppedDaemonFailsRequestsInTimeAndIsShutDown) {
    auto kept = client(std::chrono::seconds(1));
    ASSERT_TRUE(kept.request(cmd::Status{}));
    const pid_t daemon = daemon_pid(workspace());
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);

    auto on_the_connection = kept.request(cmd::Status{});
    ASSERT_FALSE(on_the_connection);
    EXPECT_EQ(on_the_connection.error().message(),
              "the drive did not answer `status` within 1 s; it may be stopped or hung (olto-drive shutdown stops it)");

    auto fresh = client(std::chrono::seconds(1)).request(cmd::Status{});
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error().message(),
              "the drive did not answer the handshake within 1 s; it may be stopped or hung (olto-drive shutdown "
              "stops it)");

    auto stopped = client(std::chrono::seconds(1)).request(cmd::Shutdown{});
    ASSERT_TRUE(stopped) << stopped.error().to_string();
    EXPECT_FALSE(lock_held(workspace()));
}

// Keys under a passphrase: a running daemon that holds them serves the
// owner's credential without the passphrase; none is started without it.
TEST_F(DaemonTest, APassphraseWorkspaceIsServedWithoutThePassphraseWhileItsDaemonRuns) {
    create_workspace("passphrase");
    store_credential(kPassphrase);
    const std::string custody = "workspace requires passphrase custody; supply --passphrase-stdin and retry";

    ASSERT_TRUE(request(cmd::Status{}, std::string(kPassphrase)));
    auto status = request(cmd::Status{});
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_EQ(std::get<reply::Status>(*status).value.key_provider, "passphrase-argon2id");

    ASSERT_TRUE(request(cmd::Shutdown{}));
    EXPECT_FALSE(lock_held(workspace()));
    auto without = request(cmd::Status{});
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().message(), custody);
    EXPECT_FALSE(lock_held(workspace()));
}

}  // namespace
}  // namespace daemon_test
