#include "cli/arms/tree_edits.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include <utility>
#include <variant>

#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "cli/run/request.hpp"
#include "protocol/utf8.hpp"

namespace olto_drive {

namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;
namespace op = quenlatch_protocol::op;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// The most bytes one commit may carry inline; larger files go as an upload.
constexpr std::size_t kInlineLimit = 262'144;
constexpr std::uint32_t kDirectoryMode = 0755;

// The file's bytes when it fits inline; none when it is larger. Any failure
// is "read <path>: <the system's reason>".
Result<std::optional<quenlatch_protocol::Bytes>> read_inline(const std::filesystem::path& file) {
    const auto refused = [&](int error_number) {
        return fail(ProtocolError::invalid("read " + quenlatch_protocol::utf8::lossy(file.native()) + ": " +
                                           std::strerror(error_number)));
    };
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return refused(errno);
    // One byte past the limit tells an inline file from a large one without reading the rest.
    quenlatch_protocol::Bytes bytes(kInlineLimit + 1);
    const auto filled = read_fill(fd.get(), bytes);
    if (!filled) return refused(filled.error());
    if (*filled > kInlineLimit) return std::optional<quenlatch_protocol::Bytes>();
    bytes.resize(*filled);
    return std::optional<quenlatch_protocol::Bytes>(std::move(bytes));
}

}  // namespace

ArmResult single(RunContext& context, std::optional<std::uint64_t> base, cli::CommitArgs args,
                 quenlatch_protocol::Operation operation) {
    QL_TRY(const auto status, request(context, cmd::Status{}));
    const auto* report = std::get_if<reply::Status>(&status);
    if (report == nullptr) return fail(ProtocolError::invalid("unexpected daemon status response"));

    quenlatch_protocol::CommitRequest commit;
    commit.base_revision = base.value_or(report->value.head_revision);
    if (!args.operation_id) {
        QL_TRY(commit.operation_id, new_operation_id());
    }
    // A malformed dependency stops the command: a commit never goes without
    // the read dependencies its caller declared.
    QL_CHECK(dependencies(args.dependencies));
    apply_commit_args(commit, args);
    commit.operations.push_back(std::move(operation));

    QL_TRY(const auto response, request(context, cmd::Commit{std::move(commit), grant(args)}));
    return print_response(response);
}

ArmResult arm(RunContext& context, cli::Commands::Write command) {
    if (command.upload) {
        return single(context, command.base, std::move(command.commit),
                      op::WriteUpload{std::move(command.path), std::move(*command.upload), kFileMode});
    }
    // The grammar asks for --file whenever --upload is absent.
    const std::filesystem::path file = command.file.value_or(std::filesystem::path());
    QL_TRY(auto inline_bytes, read_inline(file));
    if (inline_bytes) {
        return single(context, command.base, std::move(command.commit),
                      op::Write{std::move(command.path), std::move(*inline_bytes), kFileMode});
    }
    QL_TRY(const auto receipt, upload_file(context, file, kMaxUploadChunk));
    return single(context, command.base, std::move(command.commit),
                  op::WriteUpload{std::move(command.path), receipt.upload_id, kFileMode});
}

ArmResult arm(RunContext& context, cli::Commands::Mkdir command) {
    return single(context, command.base, std::move(command.commit),
                  op::CreateDir{std::move(command.path), kDirectoryMode});
}

ArmResult arm(RunContext& context, cli::Commands::Rm command) {
    return single(context, command.base, std::move(command.commit),
                  op::Delete{std::move(command.path), command.recursive});
}

ArmResult arm(RunContext& context, cli::Commands::Mv command) {
    return single(context, command.base, std::move(command.commit),
                  op::Move{std::move(command.from), std::move(command.to)});
}

}  // namespace olto_drive
