#pragma once

// Starts the program itself as the daemon of a workspace, in a new session,
// with its output appended to "daemon.log" and the passphrase, when there is
// one, on its standard input.

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

#include "daemon/secret_text.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon {

inline constexpr const char* kLogFileName = "daemon.log";

// A started daemon. Dropping the handle neither stops nor waits for it.
class DaemonProcess {
public:
    explicit DaemonProcess(pid_t pid) : pid_(pid) {}
    pid_t pid() const { return pid_; }
    // How the process ended ("exit status: 1", "signal: 9"), or none while it
    // runs; does not block.
    std::optional<std::string> poll_exit();

private:
    pid_t pid_;
};

// The running program's own executable.
quenlatch_protocol::Result<std::filesystem::path> own_executable();

// `program` defaults to the running program's own executable.
quenlatch_protocol::Result<DaemonProcess> spawn(const std::filesystem::path& workspace,
                                                const std::optional<SecretText>& passphrase,
                                                const std::optional<std::filesystem::path>& program = std::nullopt);

}  // namespace quenlatch_daemon
