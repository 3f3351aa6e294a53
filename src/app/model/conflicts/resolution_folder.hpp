#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/conflict_detail.hpp"

namespace olto_app {

// The user's decision per position of the candidate's operations; a
// position without one takes the agent's operation.
using OpDecisions = std::map<std::size_t, records::OpResolution>;

records::OpResolution decisionAt(const OpDecisions& decisions, std::size_t position);

// Whether the agent's side of an operation can be kept: an upload's content
// is sealed on the server, and a write whose content is missing or not
// Base64 has nothing to write.
bool agentKeepable(const records::ConflictCandidateOp& op);

// Every operation kept local (or none at all): the same as discarding.
bool keepsEverythingLocal(const std::vector<records::ConflictCandidateOp>& ops, const OpDecisions& decisions);

// Why these decisions cannot be carried out; none when they can: an upload
// must be kept local, and no operation the agent's side cannot be kept for
// may keep it.
std::optional<std::string> resolutionRefusal(const std::vector<records::ConflictCandidateOp>& ops,
                                             const OpDecisions& decisions);

// Turns a checkout of the head into what the decisions describe, operation
// by operation. A path that is not a plain relative path below the folder, or
// that leads through a symbolic link, is skipped. The first file-system error
// ends the walk and is returned.
std::optional<std::string> applyDecisions(const std::filesystem::path& folder,
                                          const std::vector<records::ConflictCandidateOp>& ops,
                                          const OpDecisions& decisions);

}  // namespace olto_app
