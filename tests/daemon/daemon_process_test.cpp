// The real daemon as a child process: started on demand by the client or
// directly, serving several clients, stopping when idle, on SIGTERM or on
// `shutdown`, and keeping a second daemon away with its lock.

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <thread>
#include <variant>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "daemon/auth/auth_store.hpp"
#include "daemon/client/handshake.hpp"
#include "daemon/ipc/socket_path.hpp"
#include "daemon/workspace_lock.hpp"
#include "daemon_fixture.hpp"

namespace daemon_test {
namespace {

namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;

TEST_F(DaemonTest, StartsOnDemandServesAndStopsOnShutdown) {
    create_workspace();
    store_credential();

    auto status = request(cmd::Status{});
    ASSERT_TRUE(status) << status.error().to_string();
    ASSERT_TRUE(std::holds_alternative<reply::Status>(*status));
    EXPECT_EQ(std::get<reply::Status>(*status).value.workspace_id, workspace_id());

    EXPECT_EQ(file_mode(socket()), 0600u);
    EXPECT_EQ(file_mode(socket().parent_path()), 0700u);
    EXPECT_TRUE(lock_held(workspace()));
    EXPECT_TRUE(fs::exists(workspace() / "daemon.log"));
    const std::string pid_line = read_text(workspace() / "daemon.lock");
    ASSERT_FALSE(pid_line.empty());
    EXPECT_EQ(pid_line.back(), '\n');
    EXPECT_NE(pid_line, std::to_string(::getpid()) + "\n");

    auto stopped = request(cmd::Shutdown{});
    ASSERT_TRUE(stopped) << stopped.error().to_string();
    EXPECT_TRUE(std::holds_alternative<reply::Empty>(*stopped));
    // The reply means stopped: the lock is free and the socket gone.
    EXPECT_FALSE(lock_held(workspace()));
    EXPECT_FALSE(fs::exists(socket()));
    EXPECT_TRUE(fs::exists(workspace() / "daemon.lock"));
}

TEST_F(DaemonTest, ServesConcurrentClients) {
    create_workspace();
    store_credential();
    DaemonChild daemon(workspace());
    ASSERT_TRUE(daemon.wait_until_listening(socket()));

    constexpr int kClients = 8, kRequests = 5;
    std::vector<std::future<int>> clients;
    for (int client = 0; client < kClients; ++client) {
        clients.push_back(std::async(std::launch::async, [&, client] {
            int answered = 0;
            for (int i = 0; i < kRequests; ++i) {
                Command command = (client + i) % 3 == 0   ? Command(cmd::Status{})
                                  : (client + i) % 3 == 1 ? Command(cmd::Capabilities{})
                                                          : Command(cmd::GrantList{});
                if (request(std::move(command))) ++answered;
            }
            return answered;
        }));
    }
    for (auto& client : clients) EXPECT_EQ(client.get(), kRequests);
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_for_exit(), 0);
}

TEST_F(DaemonTest, StopsWhenIdleUnlessAConnectionStaysOpen) {
    create_workspace();
    store_credential();
    const ScopedEnv idle("QL_TEST_IDLE_SECONDS", "0");
    DaemonChild daemon(workspace());
    ASSERT_TRUE(daemon.wait_until_listening(socket()));
    {
        // An admitted connection that stays silent keeps the daemon up.
        RawClient held(socket());
        held.send_frame(RawClient::handshake(kCredential, 1, workspace_id()));
        ASSERT_TRUE(held.read_frame());
        EXPECT_FALSE(daemon.wait_for_exit(std::chrono::milliseconds(600)));
    }
    EXPECT_EQ(daemon.wait_for_exit(), 0);
    EXPECT_FALSE(fs::exists(socket()));
    EXPECT_FALSE(lock_held(workspace()));
}

TEST_F(DaemonTest, StopsOnSigtermAndSigint) {
    create_workspace();
    store_credential();
    for (const int number : {SIGTERM, SIGINT}) {
        DaemonChild daemon(workspace());
        ASSERT_TRUE(daemon.wait_until_listening(socket()));
        daemon.signal(number);
        EXPECT_EQ(daemon.wait_for_exit(), 0) << "signal " << number;
        EXPECT_FALSE(fs::exists(socket()));
        EXPECT_FALSE(lock_held(workspace()));
    }
}

TEST_F(DaemonTest, SecondDaemonIsRefusedByTheLock) {
    create_workspace();
    store_credential();
    DaemonChild first(workspace());
    ASSERT_TRUE(first.wait_until_listening(socket()));
    DaemonChild second(workspace());
    EXPECT_EQ(second.wait_for_exit(), 1);
    EXPECT_NE(read_text(root_ / "direct-daemon.log").find(quenlatch_daemon::kExclusivelyOwned), std::string::npos);
    auto status = request(cmd::Status{});
    EXPECT_TRUE(status) << status.error().to_string();
}

TEST_F(DaemonTest, RefusesWhenAnotherProcessAcceptsOnTheSocket) {
    create_workspace();
    store_credential();
    ASSERT_TRUE(quenlatch_daemon::ipc::prepare_socket_directory(socket()));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket().c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    DaemonChild daemon(workspace());
    EXPECT_EQ(daemon.wait_for_exit(), 1);
    EXPECT_NE(read_text(root_ / "direct-daemon.log").find("another daemon owns the socket"), std::string::npos);
    EXPECT_TRUE(fs::exists(socket()));
    EXPECT_FALSE(lock_held(workspace()));
    ::close(listener);
}

// A client starts the daemon with a socket as its standard input and checks
// the workspace while the program loads: the daemon claims nothing before
// the client's word, and says there when it serves.
TEST_F(DaemonTest, ADaemonAClientStartsClaimsTheWorkspaceOnlyOnTheClientsWord) {
    create_workspace();
    store_credential();
    DaemonChild daemon(workspace(), std::nullopt, DaemonChild::Input::StarterSocket);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(lock_held(workspace()));
    EXPECT_FALSE(fs::exists(socket()));
    daemon.proceed();
    ASSERT_TRUE(daemon.says_serving());
    EXPECT_TRUE(lock_held(workspace()));
    auto status = request(cmd::Status{});
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_EQ(std::get<reply::Status>(*status).value.workspace_id, workspace_id());
}

TEST_F(DaemonTest, ADaemonWhoseStarterWithdrawsEndsWithoutClaimingAnything) {
    create_workspace();
    store_credential();
    DaemonChild daemon(workspace(), std::nullopt, DaemonChild::Input::StarterSocket);
    daemon.withdraw();
    EXPECT_EQ(daemon.wait_for_exit(), 0);
    EXPECT_FALSE(daemon.says_serving());
    EXPECT_FALSE(fs::exists(workspace() / "daemon.lock"));
    EXPECT_FALSE(fs::exists(socket()));
    EXPECT_EQ(read_text(root_ / "direct-daemon.log"), "");
}

TEST_F(DaemonTest, ReplacesAStaleFileAtTheSocketPath) {
    create_workspace();
    store_credential();
    ASSERT_TRUE(quenlatch_daemon::ipc::prepare_socket_directory(socket()));
    { std::ofstream stale(socket()); }
    DaemonChild daemon(workspace());
    ASSERT_TRUE(daemon.wait_until_listening(socket()));
    EXPECT_EQ(file_mode(socket().parent_path()), 0700u);
    EXPECT_TRUE(request(cmd::Capabilities{}));
}

TEST_F(DaemonTest, PassphraseWorkspaceStartsWithThePassphraseOnStandardInput) {
    create_workspace("passphrase");
    store_credential(kPassphrase);

    auto without = request(cmd::Status{});
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().kind(), ErrorKind::Invalid);
    EXPECT_EQ(without.error().message(), "workspace requires passphrase custody; supply --passphrase-stdin and retry");

    auto wrong = request(cmd::Status{}, std::string("a wrong passphrase"));
    ASSERT_FALSE(wrong);
    EXPECT_FALSE(fs::exists(workspace() / "daemon.log")) << "no daemon is started for a wrong passphrase";

    auto status = request(cmd::Status{}, std::string(kPassphrase));
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_EQ(std::get<reply::Status>(*status).value.key_provider, "passphrase-argon2id");
    EXPECT_TRUE(request(cmd::Shutdown{}, std::string(kPassphrase)));
}

// Without a passphrase the id is read while the started daemon starts: keys
// that do not open are reported as the client reads them, not as a daemon
// that exited.
TEST_F(DaemonTest, KeysThatDoNotOpenAreReportedAsTheClientReadsThem) {
    create_workspace();
    store_credential();
    for (const auto& key_file : fs::directory_iterator(workspace() / "keys"))
        std::ofstream(key_file.path(), std::ios::trunc) << "{}";
    const auto expected = quenlatch_daemon::identify_workspace(workspace(), std::nullopt);
    ASSERT_FALSE(expected);
    auto status = request(cmd::Status{});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().to_string(), expected.error().to_string());
    // The daemon it started cannot open the keys either, and goes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (lock_held(workspace()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(lock_held(workspace()));
}

// A daemon that serves holds the keys: reaching it opens none (no key file
// read, no keyring asked), so keys spoiled after its start do not stop a
// command that it answers.
TEST_F(DaemonTest, AServingDaemonIsReachedWithoutOpeningTheKeys) {
    create_workspace();
    store_credential();
    ASSERT_TRUE(request(cmd::Status{}));
    const std::string id = workspace_id();
    for (const auto& key_file : fs::directory_iterator(workspace() / "keys"))
        std::ofstream(key_file.path(), std::ios::trunc) << "{}";
    ASSERT_FALSE(quenlatch_daemon::identify_workspace(workspace(), std::nullopt));
    auto status = request(cmd::Status{});
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_EQ(std::get<reply::Status>(*status).value.workspace_id, id);
    ASSERT_TRUE(request(cmd::Shutdown{}));
}

TEST_F(DaemonTest, ReportsAStartedDaemonThatExitsEarly) {
    // No database: the started daemon cannot open the workspace and exits.
    fs::create_directories(workspace());
    store_credential();
    auto status = request(cmd::Status{});
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind(), ErrorKind::Unavailable);
    EXPECT_TRUE(status.error().message().starts_with(
        "the local drive helper exited before it was ready (status exit status: 1)"))
        << status.error().message();
    EXPECT_FALSE(read_text(workspace() / "daemon.log").empty());
}

TEST_F(DaemonTest, RefusedHandshakeOnARunningDaemonIsFinal) {
    create_workspace();
    store_credential();
    DaemonChild daemon(workspace());
    ASSERT_TRUE(daemon.wait_until_listening(socket()));
    // A client with a passphrase presents it; the stored credential differs.
    auto refused = request(cmd::Status{}, std::string("some other passphrase"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::Permission);
    EXPECT_EQ(refused.error().message(),
              "unauthorized: local owner authorization required; run olto-drive auth login --passphrase-stdin");
    // Without any stored credential the client refuses before it writes.
    ASSERT_TRUE(
        quenlatch_daemon::auth::AuthStore({}, {quenlatch_daemon::auth::CredentialStore::File, nullptr}).logout());
    auto unauthorized = request(cmd::Status{});
    ASSERT_FALSE(unauthorized);
    EXPECT_EQ(unauthorized.error().to_string(),
              "permission denied: local owner is not authorized; run olto-drive auth login --passphrase-stdin");
}

TEST_F(DaemonTest, ClientRemovesASocketNoDaemonHoldsAndStartsOne) {
    create_workspace();
    store_credential();
    ASSERT_TRUE(quenlatch_daemon::ipc::prepare_socket_directory(socket()));
    { std::ofstream stale(socket()); }
    auto status = request(cmd::Status{});
    ASSERT_TRUE(status) << status.error().to_string();
    EXPECT_EQ(file_mode(socket()), 0600u) << "the stale file was replaced by the daemon's socket";
}

TEST_F(DaemonTest, ShutdownWithoutADaemonSucceedsAndStartsNone) {
    create_workspace();
    auto stopped = request(cmd::Shutdown{});
    ASSERT_TRUE(stopped) << stopped.error().to_string();
    EXPECT_TRUE(std::holds_alternative<reply::Empty>(*stopped));
    EXPECT_FALSE(fs::exists(workspace() / "daemon.log"));
    EXPECT_EQ(file_mode(socket().parent_path()), 0700u);
    // Nor is there one to stop for a directory that is gone.
    fs::remove_all(workspace());
    EXPECT_TRUE(request(cmd::Shutdown{}));
}

// A daemon that holds the lock but never answers is not reported stopped.
// This case waits out the client's 5 s patience for a starting daemon.
TEST_F(DaemonTest, ShutdownFailsWhileAnUnansweringDaemonHoldsTheLock) {
    create_workspace();
    store_credential();
    auto lock = quenlatch_daemon::WorkspaceLock::acquire(workspace());
    ASSERT_TRUE(lock);
    ASSERT_TRUE(quenlatch_daemon::ipc::prepare_socket_directory(socket()));
    // Bound but not listening: every connection is refused.
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket().c_str());
    ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    auto stopped = request(cmd::Shutdown{});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind(), ErrorKind::Unavailable);
    EXPECT_TRUE(stopped.error().message().starts_with("the drive is taking longer to start: "))
        << stopped.error().message();
    ::close(silent);
}

// A reply that would not fit one frame is answered with an error that says
// so; the daemon keeps serving.
TEST_F(DaemonTest, AReplyOverTheFrameLimitIsRefusedByName) {
    create_workspace();
    store_credential();
    for (const char* path : {"a.txt", "b.txt"}) {
        quenlatch_protocol::CommitRequest commit;
        commit.operation_id = std::string("op-") + path;
        commit.base_revision = path[0] == 'a' ? 0 : 1;
        commit.actor = {"default-agent", "session", "task", std::string(9'000'000, 's')};
        commit.operations.push_back(quenlatch_protocol::op::Write{path, {'x'}, 0644});
        auto written = request(cmd::Commit{std::move(commit), quenlatch_protocol::Grant::agent("default-agent")});
        ASSERT_TRUE(written) << written.error().to_string();
    }
    auto log = request(cmd::Log{2});
    ASSERT_FALSE(log);
    EXPECT_TRUE(log.error().message().starts_with("invalid_request: invalid request: reply of "))
        << log.error().message();
    EXPECT_TRUE(log.error().message().ends_with(
        " bytes is too large: replies are limited to 16777216 bytes; read large files with checkout or export, and "
        "ask for fewer items (log --limit)"))
        << log.error().message();
    EXPECT_TRUE(request(cmd::Log{1}));
}

}  // namespace
}  // namespace daemon_test
