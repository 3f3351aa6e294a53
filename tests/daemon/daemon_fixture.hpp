#pragma once

// A private home and workspace for each test, the daemon run as a child
// process through the test driver, and a raw client that speaks frames.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "daemon/client/request.hpp"
#include "support/scoped_env.hpp"
#include "daemon/run_task.hpp"
#include "protocol/daemon/command.hpp"
#include "protocol/daemon/response.hpp"

namespace daemon_test {

namespace fs = std::filesystem;
using quenlatch_protocol::Command;
using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::Response;
using quenlatch_protocol::Result;

inline constexpr const char* kCredential = "local owner credential";
inline constexpr const char* kPassphrase = "correct horse battery staple";

using test_support::ScopedEnv;

// A temporary root holding "home" (HOME for this process and its children,
// with the file credential store) and "ws", the workspace directory.
class DaemonTest : public ::testing::Test {
protected:
    DaemonTest();
    ~DaemonTest() override;

    const fs::path& home() const { return home_; }
    const fs::path& workspace() const { return workspace_; }
    fs::path socket() const;

    void create_workspace(const std::string& provider = "file");
    void store_credential(const std::string& credential = kCredential);
    std::string workspace_id() const;

    quenlatch_daemon::ClientOptions client_options() const;
    Result<Response> request(Command command, const std::optional<std::string>& passphrase = std::nullopt) const;

    // The program a client starts as the daemon.
    fs::path program_{DAEMON_DRIVER};
    fs::path root_;
    fs::path home_;
    fs::path workspace_;
    ScopedEnv home_env_;
    ScopedEnv auth_file_env_;
    ScopedEnv tick_env_;
    ScopedEnv idle_env_;
    ScopedEnv admission_env_;
};

// The daemon started directly: its standard input a pipe, as when run by
// hand, or a socket, as a client gives it.
class DaemonChild {
public:
    enum class Input { Pipe, StarterSocket };
    DaemonChild(const fs::path& workspace, const std::optional<std::string>& passphrase = std::nullopt,
                Input input = Input::Pipe);
    ~DaemonChild();
    DaemonChild(const DaemonChild&) = delete;
    DaemonChild& operator=(const DaemonChild&) = delete;

    pid_t pid() const { return pid_; }
    // On a starter socket: the word to go on and the end of input, or the
    // end of input alone; then whether the daemon says that it serves (waits
    // until it does, or its end of the socket closes).
    void proceed();
    void withdraw();
    bool says_serving();
    // Until the socket accepts connections; false if the daemon ended first.
    bool wait_until_listening(const fs::path& socket);
    // The exit status once the process has ended (waits at most `limit`).
    std::optional<int> wait_for_exit(std::chrono::milliseconds limit = std::chrono::seconds(10));
    void signal(int number);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    fs::path log_;
    int starter_fd_ = -1;
};

// A connection that writes raw bytes and reads raw frames.
class RawClient {
public:
    explicit RawClient(const fs::path& socket);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    void send_bytes(const std::string& bytes);
    void send_frame(const std::string& body);
    // The next frame's body; none when the daemon closed the connection (no bytes left).
    std::optional<std::string> read_frame();
    // True when the daemon closed the connection without sending anything more
    // (blocks until it does one or the other).
    bool closed_without_reply();
    // A handshake body with these fields.
    static std::string handshake(const std::string& authorization, std::uint32_t protocol_version = 1,
                                 const std::string& workspace_id = {});

private:
    bool read_exact(char* data, std::size_t size);
    int fd_ = -1;
};

std::string read_text(const fs::path& path);
unsigned file_mode(const fs::path& path);
bool lock_held(const fs::path& workspace);

}  // namespace daemon_test
