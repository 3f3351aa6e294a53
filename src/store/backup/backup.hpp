#pragma once

// Portable encrypted backups of a whole workspace: the writer, and the
// restore into a new workspace directory.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/daemon/reports.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::Result;

// Writes the backup to `destination`, which must not exist: complete and
// synchronised under a temporary sibling first, then linked into place, so a
// failure never leaves a partial file under the final name. The receipt
// carries the fresh recovery credential, shown nowhere else.
Result<quenlatch_protocol::BackupReceipt> backup(sqlite::Workspace& workspace, const std::filesystem::path& destination);

struct RestoreResult {
    quenlatch_protocol::WorkspaceStatus status;
    std::vector<std::string> warnings;
};

struct RestoreRequest {
    std::filesystem::path destination;
    std::filesystem::path bundle;
    std::string recovery_credential;
    bool confirm_older{false};
    std::optional<std::filesystem::path> expected_receipt{};
    bool resume = false;
};

// Work done on the reopened workspace before its content is read back; a count.
using Hydrator = std::function<Result<std::uint64_t>(sqlite::Workspace&)>;

// A new workspace at `destination` (which must not exist) from a verified
// backup; the restored chain, head and every file of the newest 1000
// revisions are checked before it succeeds.
Result<RestoreResult> restore(const RestoreRequest& request);
Result<std::pair<RestoreResult, std::uint64_t>> restore_with_hydrator(const RestoreRequest& request,
                                                                      const Hydrator& hydrator);

}  // namespace quenlatch_store::backup
