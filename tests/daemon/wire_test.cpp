// Frames from a raw client against the real daemon: bad handshakes are
// refused with their code or by closing the connection, the daemon goes on
// serving others, and admitted connections carry commands frame by frame.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <variant>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "daemon_fixture.hpp"

namespace daemon_test {
namespace {

namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;

// Four bytes, most significant first; each cast keeps the low eight bits of the shifted value. 64
// becomes 00 00 00 40, and 16'777'217 (2^24 + 1) becomes 01 00 00 01.
std::string length_prefix(std::uint32_t length) {
    return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
            static_cast<char>(length)};
}

// For bodies the raw client must send exactly as written. The result already holds its prefix, so
// it goes out through send_bytes and not send_frame.
std::string framed(const std::string& body) { return length_prefix(static_cast<std::uint32_t>(body.size())) + body; }

class DaemonWire : public DaemonTest {
protected:
    // The workspace and credential are made before the daemon starts. admission_limit_ is a
    // member, so its variable is already set when the child process is launched. A failed ASSERT
    // here keeps the test body from running.
    void SetUp() override {
        create_workspace();
        store_credential();
        daemon_.emplace(workspace());
        ASSERT_TRUE(daemon_->wait_until_listening(socket()));
    }
    // Every test also checks a clean stop: SIGTERM must end in exit status 0. After the shutdown
    // test the daemon has already exited and been waited for, so both calls must cope with that
    // and the status must still read 0.
    void TearDown() override {
        daemon_->signal(SIGTERM);
        EXPECT_EQ(daemon_->wait_for_exit(), 0);
    }

    // A connection that has been admitted.
    std::unique_ptr<RawClient> admitted() {
        // The handshake answer is consumed here, so the caller's first read_frame returns the
        // answer to its own first command.
        auto client = std::make_unique<RawClient>(socket());
        client->send_frame(RawClient::handshake(kCredential, 1, workspace_id()));
        const auto answer = client->read_frame();
        // EXPECT, because the ASSERT macros return nothing and cannot be used in a function with a
        // return value. The connection is handed back even when this check fails.
        EXPECT_EQ(answer, R"({"protocol_version":1,"schema_version":1,"server":"0.2.0"})");
        return client;
    }

    void expect_still_serving() {
        auto status = request(cmd::Status{});
        EXPECT_TRUE(status) << status.error().to_string();
    }

    // A short admission limit, so that silent peers are dropped quickly.
    ScopedEnv admission_limit_{"QL_TEST_ADMISSION_MS", "300"};
    // Optional because the daemon can start only once SetUp has made the workspace. It is declared
    // after admission_limit_, so it is destroyed before that variable is restored.
    std::optional<DaemonChild> daemon_;
};

struct BadHandshake {
    const char* name;
    // The whole message, length prefix included, so that a case can lie about its length.
    std::string bytes;
    const char* code;  // nullptr: the connection closes without a reply
    const char* message;
};

TEST_F(DaemonWire, RefusesBadHandshakesAndKeepsServing) {
    const auto frame = framed;
    // The rows also fix the order of checks. A wrong credential with version 7 is answered as
    // unauthorized, so the credential is judged before the version. A missing authorization member
    // gets that same reply, while an explicit null counts as an unreadable handshake and closes
    // the connection.
    const std::vector<BadHandshake> cases = {
        {"length over the limit", length_prefix(16'777'217), nullptr, nullptr},
        {"empty body", length_prefix(0), nullptr, nullptr},
        {"malformed JSON", frame(R"({"protocol_version":1)"), nullptr, nullptr},
        {"client named twice",
         frame(
             R"({"protocol_version":1,"schema_version":1,"client":"a","client":"b","workspace_id":"","authorization":"local owner credential"})"),
         nullptr, nullptr},
        {"null authorization",
         frame(R"({"protocol_version":1,"schema_version":1,"client":"a","workspace_id":"","authorization":null})"),
         nullptr, nullptr},
        {"wrong protocol version", frame(RawClient::handshake(kCredential, 2)), "protocol_mismatch",
         "daemon supports protocol 1, schema 1"},
        {"wrong credential", frame(RawClient::handshake("not the credential at all")), "unauthorized",
         "local owner authorization required; run olto-drive auth login --passphrase-stdin"},
        {"wrong credential and version", frame(RawClient::handshake("not the credential at all", 7)), "unauthorized",
         "local owner authorization required; run olto-drive auth login --passphrase-stdin"},
        {"credential of 11 bytes", frame(RawClient::handshake("local owner")), "unauthorized",
         "local owner authorization required; run olto-drive auth login --passphrase-stdin"},
        {"no authorization",
         frame(R"({"protocol_version":1,"schema_version":1,"client":"olto-drive","workspace_id":""})"), "unauthorized",
         "local owner authorization required; run olto-drive auth login --passphrase-stdin"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        RawClient client(socket());
        ASSERT_TRUE(client.connected());
        client.send_bytes(bad.bytes);
        if (bad.code == nullptr) {
            EXPECT_TRUE(client.closed_without_reply());
        } else {
            const auto refusal = client.read_frame();
            ASSERT_TRUE(refusal);
            // The whole frame is compared, so key order and the absence of spaces matter. Plain
            // concatenation works because no code or message here contains a character that JSON
            // would escape.
            EXPECT_EQ(*refusal, std::string(R"({"code":")") + bad.code + R"(","message":")" + bad.message + R"("})");
            // The refusal has been read already, so this checks that nothing follows it before the
            // close.
            EXPECT_TRUE(client.closed_without_reply());
        }
    }
    {
        RawClient gone(socket());  // connects and leaves at once
    }
    expect_still_serving();
}

TEST_F(DaemonWire, DropsASilentPeerAtTheAdmissionLimit) {
    // Two ways of stalling: one peer sends nothing, the other announces 64 bytes and delivers 19,
    // leaving the daemon waiting for the remaining 45.
    RawClient silent(socket());
    RawClient half(socket());
    half.send_bytes(length_prefix(64) + "{\"protocol_version\"");
    // Without a limit these peers would hold the accept loop forever; a
    // guard keeps a regression from hanging the suite.
    auto other = std::async(std::launch::async, [&] { return request(cmd::Status{}); });
    // Even if both peers are waited out one after the other, two limits of 300 ms are far below 20
    // seconds.
    ASSERT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(other.get());
    EXPECT_TRUE(silent.closed_without_reply());
    EXPECT_TRUE(half.closed_without_reply());
}

TEST_F(DaemonWire, DisconnectsAPeerUnderAnotherUserWithoutAByte) {
    if (::geteuid() != 0) GTEST_SKIP() << "dropping to another user needs root";
    // Let the other user reach the socket; the daemon must still refuse it.
    ::chmod(socket().parent_path().c_str(), 0711);
    ::chmod(socket().c_str(), 0666);
    // Credential, version and workspace are all correct, so only the peer's user can be the cause
    // of a refusal.
    const std::string handshake = RawClient::handshake(kCredential, 1, workspace_id());
    const pid_t child = ::fork();
    // The child is a copy of the test process. It leaves through _exit so that neither the
    // fixture's teardown nor exit handlers run twice, and its exit status carries the result back.
    if (child == 0) {
        // The group goes first: once setuid has given up root, the process may no longer change
        // its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        RawClient client(socket());
        if (!client.connected()) ::_exit(4);
        client.send_frame(handshake);
        ::_exit(client.closed_without_reply() ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only for a child that exited by itself, not for one ended by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not drop to nobody, 4: could not connect, 5: the daemon answered";
    // Closed again: this user's client accepts only a directory no one else can enter.
    ::chmod(socket().parent_path().c_str(), 0700);
    expect_still_serving();
}

TEST_F(DaemonWire, RefusesAnotherWorkspaceAfterTheHandshake) {
    RawClient client(socket());
    // The credential and version are right, so the handshake is answered as usual; the mismatch
    // arrives as a second frame before the close.
    client.send_frame(RawClient::handshake(kCredential, 1, "another-workspace"));
    EXPECT_EQ(client.read_frame(), R"({"protocol_version":1,"schema_version":1,"server":"0.2.0"})");
    EXPECT_EQ(
        client.read_frame(),
        R"({"code":"workspace_identity_mismatch","message":"daemon workspace identity does not match requested workspace; stop stale daemon before replacing its directory"})");
    EXPECT_TRUE(client.closed_without_reply());
    expect_still_serving();
}

TEST_F(DaemonWire, AnswersEachCommandFrameInOrder) {
    auto client = admitted();
    // Both commands are sent before any answer is read, so the replies must come back in the order
    // of the requests.
    client->send_frame(R"({"command":"status"})");
    client->send_frame(R"({"args":{"limit":1},"command":"log"})");
    const auto status = client->read_frame();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->starts_with(R"({"data":{"authority":)")) << *status;
    EXPECT_TRUE(status->ends_with(R"(,"type":"status"})")) << *status;
    const auto log = client->read_frame();
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->ends_with(R"(],"type":"revisions"})")) << *log;

    // A failed command is answered and the connection goes on.
    client->send_frame(R"({"command":"begin_upload","args":{"length":"-1","expected_digest":null}})");
    EXPECT_EQ(client->read_frame(), R"({"code":"invalid_request","message":"invalid request: invalid upload length"})");
    // A command may also be an array of its name and arguments, here with null for none.
    client->send_frame(R"(["capabilities",null])");
    const auto capabilities = client->read_frame();
    ASSERT_TRUE(capabilities);
    EXPECT_TRUE(capabilities->starts_with(R"({"data":{"conflicts":true,"fsevents_auto_sync":true,)")) << *capabilities;
}

TEST_F(DaemonWire, ClosesOnACommandFrameItCannotRead) {
    // Unlike the refused upload length above, these frames never become a command, so there is no
    // error reply. The same bytes would end any connection, hence a newly admitted client for each
    // row.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"missing arguments", framed(R"({"command":"read"})")},
        {"not JSON", framed("hello")},
        {"two commands", framed(R"({"command":"status","command":"status"})")},
        {"length over the limit", length_prefix(16'777'217)},
        {"unknown command", framed(R"({"command":"explode"})")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        auto client = admitted();
        client->send_bytes(bytes);
        EXPECT_TRUE(client->closed_without_reply());
    }
    expect_still_serving();
}

TEST_F(DaemonWire, AnswersShutdownWithTheEmptyReplyAndStops) {
    auto client = admitted();
    client->send_frame(R"({"command":"shutdown"})");
    // Written from its structure: 16 bytes, the tag alone.
    EXPECT_EQ(client->read_frame(), R"({"type":"empty"})");
    EXPECT_TRUE(client->closed_without_reply());
    // No signal has been sent yet, so the command alone must end the process.
    EXPECT_EQ(daemon_->wait_for_exit(), 0);
}

}  // namespace
}  // namespace daemon_test
