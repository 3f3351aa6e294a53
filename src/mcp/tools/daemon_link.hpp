#pragma once

// The MCP process's way to the workspace's daemon: daemon clients kept for
// reuse, one per call running at the same time, so concurrent tool calls
// never share a connection.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "daemon/client/client.hpp"
#include "daemon/secret_text.hpp"

namespace olto_drive::mcp {

class DaemonLink {
public:
    DaemonLink(std::filesystem::path workspace, std::optional<quenlatch_daemon::SecretText> passphrase);

    quenlatch_protocol::Result<quenlatch_protocol::Response> request(quenlatch_protocol::Command command);
    const std::filesystem::path& workspace() const { return workspace_; }

private:
    std::filesystem::path workspace_;
    std::optional<quenlatch_daemon::SecretText> passphrase_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<quenlatch_daemon::Client>> idle_;
};

}  // namespace olto_drive::mcp
