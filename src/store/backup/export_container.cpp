#include "store/backup/export_container.hpp"

#include <utility>

#include "crypto/keys/recovery_credential.hpp"
#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "store/local_blob/blob_store.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
namespace json = quenlatch_protocol::json;

Result<std::string> seal_export(const WorkspaceKeys& keys, std::string_view credential, BackupBundle bundle) {
    QL_TRY(bundle.key_envelope, quenlatch_crypto::keys::workspace_keys_from_recovery(keys, credential));
    const std::string plaintext = json::to_compact(bundle);
    const auto plaintext_bytes = quenlatch_crypto::bytes_of(plaintext);
    EncryptedExport container{.manifest = std::move(bundle.manifest),
                              .key_envelope = std::move(bundle.key_envelope),
                              .payload = {},
                              .authentication = keys.content_id(plaintext_bytes)};
    const auto base_key = local_blob::local_cache_key(keys);
    QL_TRY(container.payload,
           quenlatch_crypto::wrap_secret(plaintext_bytes, base_key, quenlatch_crypto::labels::kUseBackupPayload));
    return json::to_compact(container);
}

Result<OpenedExport> open_export(std::string_view container_text, std::string_view credential) {
    auto container = json::from_text<EncryptedExport>(container_text);
    if (!container) return fail(ProtocolError::integrity("invalid recovery bundle: " + container.error().message()));
    QL_TRY(WorkspaceKeys keys,
           quenlatch_crypto::keys::recover_workspace_keys(container->key_envelope, credential));
    const auto base_key = local_blob::local_cache_key(keys);
    QL_TRY(const auto plaintext, quenlatch_crypto::open_secret(container->payload, base_key,
                                                               quenlatch_crypto::labels::kUseBackupPayload));
    const std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
    auto bundle = json::from_text<BackupBundle>(text);
    if (!bundle) return fail(ProtocolError::integrity("invalid backup payload: " + bundle.error().message()));
    if (bundle->schema_version > 1 || bundle->manifest.format_version != 1)
        return fail(ProtocolError::integrity("backup format is newer than this binary"));
    if (!quenlatch_crypto::constant_time_eq(keys.content_id(plaintext), container->authentication) ||
        bundle->manifest != container->manifest)
        return fail(ProtocolError::integrity("backup authentication or completion marker mismatch"));
    return OpenedExport{std::move(keys), std::move(*bundle)};
}

}  // namespace quenlatch_store::backup
