// `restore`: a new workspace from a portable backup, in this process; no
// daemon and no existing workspace take part.

#include <cerrno>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "cli/arms/account_arms.hpp"
#include "cli/run/helpers.hpp"
#include "cli/run/output.hpp"
#include "crypto/buffers.hpp"
#include "crypto/keys/key_files.hpp"
#include "crypto/secure.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"
#include "protocol/utf8.hpp"
#include "store/backup/backup.hpp"

namespace olto_drive {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// The credential travels only in a file, never on the argument vector.
Result<std::string> read_credential(const std::filesystem::path& path) {
    auto text = quenlatch_crypto::keys::read_file(path, quenlatch_protocol::from_errno(ENOENT, "").message());
    // Only the context is shown, not the system's error under it.
    if (!text || !quenlatch_protocol::utf8::is_valid(*text))
        return fail(ProtocolError::unavailable("read recovery credential from its explicit file"));
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const auto first = text->find_first_not_of(kSpace);
    if (first == std::string::npos) return std::string();
    const auto last = text->find_last_not_of(kSpace);
    std::string credential = text->substr(first, last - first + 1);
    quenlatch_crypto::wipe(*text);
    return credential;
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
