#include "store/patch/file_operation.hpp"

#include <algorithm>

#include "core/planner/plan.hpp"

namespace quenlatch_store::patch {

namespace op = quenlatch_protocol::op;

namespace {

constexpr std::size_t kPartBytes = 1'048'576;

}  // namespace

bool InlineBudget::take(std::uint64_t length) {
    if (length > quenlatch_core::planner::kMaxInlineBytes - used_) return false;
    used_ += length;
    return true;
}

Result<std::string> upload_whole(sqlite::Workspace& workspace, sqlite::ByteView bytes,
                                 const upload::SealedUpload* sealed) {
    if (sealed != nullptr) return workspace.store_sealed_upload(*sealed);
    QL_TRY(auto begun, workspace.begin_upload(bytes.size(), std::nullopt));
    std::uint32_t index = 0;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kPartBytes, ++index)
        QL_CHECK(workspace.upload_part(begun.upload_id, index,
                                       bytes.subspan(offset, std::min(kPartBytes, bytes.size() - offset))));
    QL_CHECK(workspace.seal_upload(begun.upload_id));
    return std::move(begun.upload_id);
}

Result<quenlatch_protocol::Operation> file_operation(sqlite::Workspace& workspace, InlineBudget& budget,
                                                     std::string path, quenlatch_protocol::Bytes bytes,
                                                     std::uint32_t mode, const upload::SealedUpload* sealed) {
    if (budget.take(bytes.size())) return op::Write{std::move(path), std::move(bytes), mode};
    QL_TRY(std::string upload_id, upload_whole(workspace, bytes, sealed));
    return op::WriteUpload{std::move(path), std::move(upload_id), mode};
}

}  // namespace quenlatch_store::patch
