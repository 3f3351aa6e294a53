/*
 * Stages bytes beside their target, creating missing parent directories first, and either hands
 * the staged file to the caller or commits it at once.
 */
#include "hosted/private_write.hpp"

#include <system_error>

#include "store/sqlite/ids.hpp"

namespace quenlatch_daemon::remote {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::Result;

Result<quenlatch_crypto::keys::StagedFile> stage_atomic_private(const fs::path& target, std::string_view bytes) {
    if (target.has_parent_path()) {
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        if (error) return fail(quenlatch_protocol::from_errno(error.value(), ""));
    }
    QL_TRY(const std::string unique, quenlatch_store::sqlite::random_uuid());
    fs::path temporary = target;
    // Only the extension changes, so state.json becomes state.tmp- plus the uuid in the same
    // directory, which keeps the later rename between siblings; the fresh uuid keeps concurrent
    // writers apart.
    temporary.replace_extension("tmp-" + unique);
    return quenlatch_crypto::keys::StagedFile::write(target, std::move(temporary), bytes);
}

Result<void> write_atomic_private(const fs::path& target, std::string_view bytes) {
    QL_TRY(quenlatch_crypto::keys::StagedFile staged, stage_atomic_private(target, bytes));
    return staged.commit();
}

}  // namespace quenlatch_daemon::remote
