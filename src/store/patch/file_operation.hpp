#pragma once

// Local bytes turned into a patch step, for the requests the store builds
// itself (undo, a checkout's edits): inline while the request's inline total
// allows, through a resumable upload otherwise, so the planner never refuses
// such a request for its inline size.

#include <cstdint>
#include <string>

#include "protocol/records/commit_request.hpp"
#include "store/sqlite/uploads/uploads.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::patch {

using quenlatch_protocol::Result;

// The inline bytes of one request so far.
class InlineBudget {
public:
    // Takes `length` bytes when they still fit within the request's limit.
    bool take(std::uint64_t length);

private:
    std::uint64_t used_ = 0;
};

// Sends `bytes` through one new upload in parts of 1 MiB and seals it, or
// keeps `sealed` (the same bytes sealed ahead) when given; answers the
// upload's id. A failure leaves nothing of it stored. Bytes the workspace
// has no room for, by their length or because the disk filled while they
// were stored, fail as sqlite::no_room says, with the space given back.
Result<std::string> upload_whole(sqlite::Workspace& workspace, sqlite::ByteView bytes,
                                 const upload::SealedUpload* sealed = nullptr);

// `write` {path, bytes, mode} when the bytes fit the budget, else
// `write_upload` of a new sealed upload holding them (upload_whole).
Result<quenlatch_protocol::Operation> file_operation(sqlite::Workspace& workspace, InlineBudget& budget,
                                                     std::string path, quenlatch_protocol::Bytes bytes,
                                                     std::uint32_t mode,
                                                     const upload::SealedUpload* sealed = nullptr);

}  // namespace quenlatch_store::patch
