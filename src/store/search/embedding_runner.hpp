#pragma once

// One run of the external embedding program: started without a shell from
// an argument vector (a name without "/" is looked up along PATH), with a
// scrubbed environment, fed its input on standard input, and stopped (its
// whole process group killed and reaped) when it outlives its time limit.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol_error.hpp"

namespace quenlatch_store::search {

// More than this on standard output is refused.
inline constexpr std::size_t kMaxRunnerOutput = 1 << 20;

// The variables a runner is given, by name (and every "LC_" one): enough to
// find its libraries, locale and temporary files, never a credential.
bool is_runner_environment_name(std::string_view name);

// Standard output of a run that exited with status 0. Failures are kind
// Unavailable: the system's message when it cannot be started or waited
// for, "external embedding runner exited with an error",
// "external embedding runner timed out after {} ms" and
// "external embedding runner wrote more than {} bytes".
quenlatch_protocol::Result<std::string> run_embedding_runner(const std::filesystem::path& program,
                                                             const std::vector<std::string>& arguments,
                                                             std::string_view input,
                                                             std::chrono::milliseconds time_limit);

}  // namespace quenlatch_store::search
