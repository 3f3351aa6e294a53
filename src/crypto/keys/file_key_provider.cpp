#include "crypto/keys/key_files.hpp"
#include "crypto/keys/key_provider.hpp"
#include "crypto/secure.hpp"

namespace quenlatch_crypto::keys {

using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::fail;

std::filesystem::path FileKeyProvider::path(const std::filesystem::path& keys_dir, std::string_view workspace_id) {
    return keys_dir / (std::string(workspace_id) + ".keys");
}

Result<WorkspaceKeys> FileKeyProvider::load(std::string_view workspace_id) {
    QL_CHECK(check_workspace_id(workspace_id));
    QL_TRY(std::string text, read_key_file(path(keys_dir_, workspace_id)));
    WipeOnExit wipe_text(text);
    return WorkspaceKeys::from_key_record(text);
}

Result<WorkspaceKeys> FileKeyProvider::load_or_create(std::string_view workspace_id) {
    auto loaded = load(workspace_id);
    if (loaded || loaded.error().kind() != ErrorKind::NotFound) return loaded;

    std::string record = WorkspaceKeys::generate().seal_key_record(kFileProviderName);
    WipeOnExit wipe_record(record);
    QL_CHECK(secure_directory(keys_dir_));
    // Written beside the key file, then linked in place only when nothing is
    // there: a second creator fails instead of replacing the first one's keys.
    const std::filesystem::path target = path(keys_dir_, workspace_id);
    QL_TRY(StagedFile staged, StagedFile::write(target, temporary_sibling(target), record));
    QL_CHECK(staged.commit_new());
    // Read back, so the keys in use are the ones stored.
    return load(workspace_id);
}

}  // namespace quenlatch_crypto::keys
