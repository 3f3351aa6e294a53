#include "crypto/envelope/open.hpp"
#include "store/local_blob/blob_store.hpp"
#include "protocol/clock.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::ProtocolError;

// The upload id depends on the file version alone, so that adopting the same
// version again, or retrying the commit that names it, repeats the same request.
Result<std::string> Workspace::adopt_sealed_file(const quenlatch_crypto::envelope::Manifest& manifest) {
    if (manifest.workspace_id != id_)
        return quenlatch_protocol::fail(ProtocolError::integrity("sealed file belongs to another workspace"));
    QL_CHECK(quenlatch_crypto::envelope::validate_manifest_shape(manifest));
    {
        local_blob::LocalBlobStore blobs(connection_, keys_);
        // Opening checks every extent, the length and the keyed digest.
        QL_CHECK(quenlatch_crypto::envelope::open(manifest, keys_,
                                                  [&](std::string_view id) { return blobs.get(id); }));
    }
    std::string upload_id = "adopted-" + manifest.file_version;
    const std::string stamp = quenlatch_protocol::now();
    QL_TRY(auto statement, connection_.prepare(
                               "INSERT INTO uploads(id, expected_length, expected_digest, state, file_version, "
                               "manifest, created_at, sealed_at) VALUES(?1, ?2, ?3, 'sealed', ?4, ?5, ?6, ?6) "
                               "ON CONFLICT DO NOTHING"));
    QL_CHECK(statement.bind_all(upload_id, manifest.logical_length, manifest.keyed_digest, manifest.file_version,
                                quenlatch_crypto::envelope::canonical_text(manifest), stamp));
    QL_CHECK(statement.run());
    return upload_id;
}

}  // namespace quenlatch_store::sqlite
