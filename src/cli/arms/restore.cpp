// `restore`: a new workspace from a portable backup, in this process; no
// daemon and no existing workspace take part.

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "cli/arms/account_arms.hpp"
#include "cli/entry/process_entry.hpp"
#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "crypto/buffers.hpp"
#include "crypto/secure.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"
#include "platform/file_descriptor.hpp"
#include "store/backup/backup.hpp"

namespace olto_drive {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// The credential travels only in a file, never on the argument vector; it
// is read as any secret is, so a file without end fails rather than fills memory.
Result<std::string> read_credential(const std::filesystem::path& path) {
    const quenlatch_platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    auto text = file.valid() ? cli::read_secret_to_end(file.get())
                             : Result<quenlatch_crypto::SecretText>(fail(quenlatch_platform::errno_error(errno)));
    if (!text)
        return fail(ProtocolError::unavailable("read recovery credential from its explicit file: " +
                                               text.error().message()));
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const std::string_view whole = text->view();
    const auto first = whole.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return std::string();
    const auto last = whole.find_last_not_of(kSpace);
    return std::string(whole.substr(first, last - first + 1));
}

}  // namespace

ArmResult run_restore(RunContext&, cli::Commands::Restore command) {
    // The restore makes and frees buffers of a few MiB on several threads:
    // one fault per 2 MiB instead of per 4 KiB, and never twice.
    quenlatch_crypto::keep_heap_on_huge_pages(std::size_t{256} << 20);
    QL_TRY(std::string credential, read_credential(command.recovery_file));
    quenlatch_crypto::WipeOnExit wipe(credential);
    quenlatch_store::backup::RestoreRequest request;
    QL_TRY(request.destination, olto_drive::absolute(command.destination));
    QL_TRY(request.bundle, olto_drive::absolute(command.bundle));
    request.recovery_credential = credential;
    quenlatch_crypto::WipeOnExit wipe_request(request.recovery_credential);
    request.confirm_older = command.confirm_older;
    request.expected_receipt = std::move(command.expected_receipt);
    request.resume = command.resume;
    auto restored = quenlatch_store::backup::restore(request);
    if (!restored) return fail(shown(restored.error()));
    nlohmann::json object;
    object["status"] = quenlatch_protocol::json::to_value(restored->status);
    object["warnings"] = restored->warnings;
    return print_object(object);
}

}  // namespace olto_drive
