#pragma once

// The body of a workspace's daemon (`olto-drive daemon`): takes the
// workspace's exclusive lock, claims its socket, opens the workspace and
// serves it until a signal, a `shutdown` request or idleness stops it. It
// prints nothing; a failure is returned to the caller to report.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "daemon/mount_lifecycle/background_push.hpp"
#include "daemon/secret_text.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon {

struct DaemonOptions {
    // As the command line resolved it: absolute, "~" expanded.
    std::filesystem::path workspace;
    // Read with "--passphrase-stdin"; handed to the workspace opener and not kept.
    std::optional<SecretText> passphrase;
    // `--idle-seconds`.
    std::uint64_t idle_seconds = 600;
    std::chrono::milliseconds tick{2000};
    std::chrono::milliseconds admission_limit{5000};
    // Threads that run store work.
    std::size_t blocking_threads = 4;
    // The hosted half of the push a watched folder's new revision starts.
    mount_lifecycle::HostedPush hosted_push;
    // The change feed of each watched folder.
    mount_lifecycle::HostedFeed hosted_feed;
};

quenlatch_protocol::Result<void> run_daemon(DaemonOptions options);

}  // namespace quenlatch_daemon
