/*
 * Decides how a file's bytes travel in a patch: inline in the operation, or as an upload the
 * operation names by id. The caller passes one InlineBudget through its file_operation calls, so
 * earlier files use up the allowance of later ones. What doesn't fit goes to upload_whole, which
 * checks free room before storing and turns a disk that fills midway into the same no-room error.
 */
#include "store/patch/file_operation.hpp"

#include <algorithm>

#include "core/planner/plan.hpp"
#include "store/sqlite/room.hpp"

namespace quenlatch_store::patch {

namespace op = quenlatch_protocol::op;

namespace {

constexpr std::size_t kPartBytes = 1'048'576;

// A failed upload leaves nothing behind: what it stored goes with it.
Result<std::string> upload_in_parts(sqlite::Workspace& workspace, sqlite::ByteView bytes) {
    QL_TRY(auto begun, workspace.begin_upload(bytes.size(), std::nullopt));
    // The lambda catches early returns from the checks inside it, so a failure lands in `sent` and
    // the discard below still runs.
    const auto sent = [&]() -> Result<void> {
        std::uint32_t index = 0;
        // For 2,500,000 bytes the parts start at 0, 1,048,576 and 2,097,152, the last holding
        // 402,848. Empty input sends no part and goes straight to sealing.
        for (std::size_t offset = 0; offset < bytes.size(); offset += kPartBytes, ++index) {
            // Stopped while the disk still has the room to take it back.
            QL_TRY(const std::uint64_t room, sqlite::free_room(workspace.connection(), workspace.root()));
            if (room < sqlite::kTakeBackRoom) return quenlatch_protocol::fail(sqlite::no_room(bytes.size(), room));
            QL_CHECK(workspace.upload_part(begun.upload_id, index,
                                           bytes.subspan(offset, std::min(kPartBytes, bytes.size() - offset))));
        }
        QL_CHECK(workspace.seal_upload(begun.upload_id));
        return {};
    }();
    if (!sent) {
        (void)workspace.discard_upload(begun.upload_id);
        return quenlatch_protocol::fail(sent.error());
    }
    return std::move(begun.upload_id);
}

}  // namespace

bool InlineBudget::take(std::uint64_t length) {
    // Subtracting can't wrap, since used_ never passes the limit, whereas adding a huge length
    // could. A refusal leaves used_ unchanged, so a smaller file may still fit later.
    if (length > quenlatch_core::planner::kMaxInlineBytes - used_) return false;
    used_ += length;
    return true;
}

Result<std::string> upload_whole(sqlite::Workspace& workspace, sqlite::ByteView bytes,
                                 const upload::SealedUpload* sealed) {
    QL_TRY(const std::uint64_t room, sqlite::free_room(workspace.connection(), workspace.root()));
    if (sqlite::room_to_store(bytes.size()) > room)
        return quenlatch_protocol::fail(sqlite::no_room(bytes.size(), room));
    auto stored = sealed != nullptr ? workspace.store_sealed_upload(*sealed) : upload_in_parts(workspace, bytes);
    if (stored || !(sqlite::disk_full(stored.error()) || sqlite::lacks_room(stored.error()))) return stored;
    // The disk filled while the file was stored: everything else may still fit.
    QL_CHECK(sqlite::give_back_room(workspace.connection()));
    // Measured again because the first figure predates the failed store.
    QL_TRY(const std::uint64_t left, sqlite::free_room(workspace.connection(), workspace.root()));
    return quenlatch_protocol::fail(sqlite::no_room(bytes.size(), left));
}

Result<quenlatch_protocol::Operation> file_operation(sqlite::Workspace& workspace, InlineBudget& budget,
                                                     std::string path, quenlatch_protocol::Bytes bytes,
                                                     std::uint32_t mode, const upload::SealedUpload* sealed) {
    // `bytes` is moved only once the budget accepts it; otherwise it stays intact for the upload
    // to view.
    if (budget.take(bytes.size())) return op::Write{std::move(path), std::move(bytes), mode};
    QL_TRY(std::string upload_id, upload_whole(workspace, bytes, sealed));
    return op::WriteUpload{std::move(path), std::move(upload_id), mode};
}

}  // namespace quenlatch_store::patch
