#pragma once

// The arms that change the tree with one conditional commit each, and the
// resumable upload of a local file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "cli/grammar/values.hpp"
#include "cli/run/context.hpp"
#include "protocol/daemon/reports.hpp"
#include "protocol/records/commit_request.hpp"

namespace olto_drive {

// One commit of one operation against `base` (the head the daemon reports
// when absent); answers the daemon's reply, printed whole.
ArmResult single(RunContext& context, std::optional<std::uint64_t> base, cli::CommitArgs args,
                 quenlatch_protocol::Operation operation);

// The largest part one upload request may carry (1 MiB).
inline constexpr std::size_t kMaxUploadChunk = 1'048'576;

// Streams a local file to the daemon in parts of `chunk_size` bytes and seals it.
quenlatch_protocol::Result<quenlatch_protocol::UploadReceipt> upload_file(RunContext& context,
                                                                          const std::filesystem::path& file,
                                                                          std::size_t chunk_size);

ArmResult arm(RunContext& context, cli::Commands::Write command);
ArmResult arm(RunContext& context, cli::Commands::Mkdir command);
ArmResult arm(RunContext& context, cli::Commands::Rm command);
ArmResult arm(RunContext& context, cli::Commands::Mv command);
ArmResult arm(RunContext& context, cli::Commands::Upload command);

}  // namespace olto_drive
