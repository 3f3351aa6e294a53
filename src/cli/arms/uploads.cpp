// Resumable uploads: a local file sent to the daemon in parts, then sealed.

#include "cli/arms/tree_edits.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <utility>
#include <variant>

#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "cli/run/request.hpp"

namespace olto_drive {

namespace cmd = quenlatch_protocol::cmd;
namespace reply = quenlatch_protocol::reply;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

// Runs in three steps: begin with the file's size, send the numbered parts, seal. The receipt
// returned is the one from sealing; an unexpected kind of reply at any step ends the upload with
// an error.
quenlatch_protocol::Result<quenlatch_protocol::UploadReceipt> upload_file(RunContext& context,
                                                                          const std::filesystem::path& file,
                                                                          std::size_t chunk_size) {
    if (chunk_size < 1 || chunk_size > kMaxUploadChunk)
        return fail(ProtocolError::invalid("chunk size must be between 1 byte and 1 MiB"));
    const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return fail(quenlatch_protocol::from_errno(errno, ""));
    struct stat metadata {};
    if (::fstat(fd.get(), &metadata) != 0) return fail(quenlatch_protocol::from_errno(errno, ""));

    // The size is taken from the open descriptor before reading starts. The parts follow what is
    // actually read, so a file that changes meanwhile may not match the size announced.
    QL_TRY(const auto begun, request(context, cmd::BeginUpload{std::to_string(metadata.st_size), std::nullopt}));
    const auto* upload = std::get_if<reply::Upload>(&begun);
    if (upload == nullptr) return fail(ProtocolError::invalid("unexpected upload response"));
    quenlatch_protocol::UploadReceipt receipt = upload->value;

    // Each part is read and sent while the daemon stores the one before.
    const std::string upload_id = receipt.upload_id;
    quenlatch_protocol::Bytes chunk(chunk_size);
    std::uint32_t index = 0;
    bool ended = false;
    const auto next_part = [&]() -> quenlatch_protocol::Result<std::optional<quenlatch_protocol::Command>> {
        if (ended) return std::nullopt;
        const auto read = read_fill(fd.get(), chunk);
        if (!read) return fail(quenlatch_protocol::from_errno(read.error(), ""));
        const std::size_t filled = *read;
        // A part that does not fill the buffer is the last. With 1 MiB parts, a 2.5 MiB file gives
        // parts 0 and 1 full and part 2 half full. A file of exactly 2 MiB needs a third read,
        // which finds nothing and sends no empty part; an empty file is sealed without parts.
        ended = filled < chunk.size();
        if (filled == 0) return std::nullopt;
        // Copied out, because the buffer is filled again while this part may still be on its way.
        quenlatch_protocol::Bytes part(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(filled));
        return std::optional<quenlatch_protocol::Command>(cmd::UploadPart{upload_id, index++, std::move(part)});
    };
    const auto take_receipt = [&](quenlatch_protocol::Response sent) -> quenlatch_protocol::Result<void> {
        const auto* part_receipt = std::get_if<reply::Upload>(&sent);
        if (part_receipt == nullptr) return fail(ProtocolError::invalid("unexpected upload part response"));
        // Each reply replaces the receipt, so the parts use their own copy of the upload id.
        receipt = part_receipt->value;
        return {};
    };
    QL_CHECK(pipeline(context, next_part, take_receipt));

    // Sealing waits until the pipeline has finished without an error; a failed part returns above
    // and the upload is left unsealed.
    QL_TRY(const auto sealed, request(context, cmd::SealUpload{receipt.upload_id}));
    const auto* seal = std::get_if<reply::Upload>(&sealed);
    if (seal == nullptr) return fail(ProtocolError::invalid("unexpected seal response"));
    return seal->value;
}

ArmResult arm(RunContext& context, cli::Commands::Upload command) {
    QL_TRY(const auto receipt, upload_file(context, command.file, command.chunk_size));
    return print(receipt);
}

}  // namespace olto_drive
