#pragma once

// Starts the program itself as the daemon of a workspace, in a new session,
// with a socket as its standard input: the passphrase, when there is one,
// and the word to go on go in that way, the word bringing the log its output
// is appended to, and the daemon says there that it serves
// (start_signal.hpp).

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

#include "daemon/daemon_log.hpp"
#include "daemon/secret_text.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon {

// A started daemon, waiting for the word to go on. Dropping the handle
// before `proceed` withdraws the start: the daemon ends without claiming
// anything. Dropped later, it neither stops nor waits for the daemon.
class DaemonProcess {
public:
    DaemonProcess(pid_t pid, std::filesystem::path log, int started_fd)
        : pid_(pid), log_(std::move(log)), started_fd_(started_fd) {}
    DaemonProcess(DaemonProcess&& other) noexcept;
    DaemonProcess& operator=(DaemonProcess&&) = delete;
    DaemonProcess(const DaemonProcess&) = delete;
    ~DaemonProcess();
    pid_t pid() const { return pid_; }
    // Lets the daemon claim the workspace and open it, once the caller has
    // checked what it had to; its output goes to "daemon.log" from then on.
    // Fails only when the log cannot be opened (the start is then withdrawn
    // as the handle goes).
    quenlatch_protocol::Result<void> proceed();
    // This side of the daemon's standard input, handed over once: one byte
    // arrives there when the daemon serves; it ends without one when the
    // daemon exits first.
    int take_started_fd();
    // How the process ended ("exit status: 1", "signal: 9"), or none while it
    // runs; does not block, and keeps the answer once it has one.
    std::optional<std::string> poll_exit();
    // Where this start began writing to "daemon.log".
    std::uintmax_t log_offset() const { return log_offset_; }

private:
    pid_t pid_;
    std::filesystem::path log_;
    std::uintmax_t log_offset_ = 0;
    std::optional<std::string> exit_;
    int started_fd_;
};

// The running program's own executable.
quenlatch_protocol::Result<std::filesystem::path> own_executable();

// Whether `spawn` first checks that the keys open: `Opened` when the caller
// has just done so (with a passphrase, `identify_workspace` found the
// workspace) or does so while the daemon waits for its word (without one),
// which spares a second opening of the database and, under a passphrase, a
// second key derivation.
enum class Custody { Check, Opened };

// `program` defaults to the running program's own executable.
quenlatch_protocol::Result<DaemonProcess> spawn(const std::filesystem::path& workspace,
                                                const std::optional<SecretText>& passphrase,
                                                const std::optional<std::filesystem::path>& program = std::nullopt,
                                                Custody custody = Custody::Check);

}  // namespace quenlatch_daemon
