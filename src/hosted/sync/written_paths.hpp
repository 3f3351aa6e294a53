#pragma once

// The paths a revision or a commit request writes: what a divergence or a
// refusal names, and what settles one.

#include <set>
#include <string>

#include "protocol/records/commit_request.hpp"
#include "protocol/records/revision.hpp"

namespace quenlatch_daemon::sync {

// Every path a revision's changes vacate or fill.
std::set<std::string> written_paths(const quenlatch_protocol::Revision& revision);

// Every path a request's operations name.
std::set<std::string> written_paths(const quenlatch_protocol::CommitRequest& request);

}  // namespace quenlatch_daemon::sync
