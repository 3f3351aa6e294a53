#pragma once

// The process that serves a native mount: the child our mount helper leaves
// behind, whose id the helper prints. It is held by a pidfd, so that its end
// can be awaited and a signal never reaches another process that got its id.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "daemon/runtime.hpp"
#include "platform/file_descriptor.hpp"

namespace quenlatch_daemon::nfs {

class HelperProcess {
public:
    // The process named by the helper's output, when it is still a helper
    // serving `mountpoint`; none otherwise.
    static std::shared_ptr<HelperProcess> adopt(std::string_view reported_id, const std::filesystem::path& mountpoint);

    explicit HelperProcess(quenlatch_platform::FileDescriptor pidfd) : pidfd_(std::move(pidfd)) {}

    bool ended() const { return wait_for_end(std::chrono::milliseconds(0)); }
    // Blocks for at most `limit`; whether it has ended.
    bool wait_for_end(std::chrono::milliseconds limit) const;
    void kill() const;
    // Completes when it has ended.
    Task<void> until_ended() const;

private:
    quenlatch_platform::FileDescriptor pidfd_;
};

}  // namespace quenlatch_daemon::nfs
