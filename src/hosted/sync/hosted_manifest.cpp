/*
 * Converts file manifests between the workspace's form and the sealed text kept on the drive.
 * Sealing reads the manifest, wraps its canonical text under the workspace's key, and collects the
 * extents stored outside it. Opening goes the other way and accepts the result only after
 * decryption, parsing, a shape check and a workspace check, in that order. Both directions must
 * use the same key and the same `kUseHostedManifest` label, or sealed text could not be opened
 * again.
 */
#include "hosted/sync/hosted_manifest.hpp"

#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "store/local_blob/blob_store.hpp"

namespace quenlatch_daemon::sync {

using quenlatch_crypto::labels::kUseHostedManifest;
using quenlatch_protocol::ProtocolError;

std::string hosted_manifest_id(std::string_view file_version) { return "mf-" + std::string(file_version); }

Result<SealedHostedManifest> seal_hosted_manifest(quenlatch_store::sqlite::Workspace& workspace,
                                                  std::string_view file_version) {
    QL_TRY(const auto manifest, workspace.manifest(file_version));
    SealedHostedManifest sealed;
    sealed.id = hosted_manifest_id(file_version);
    QL_TRY(sealed.text, quenlatch_crypto::wrap_secret(
                            quenlatch_crypto::bytes_of(quenlatch_crypto::envelope::canonical_text(manifest)),
                            workspace.keys().kek(), kUseHostedManifest));
    quenlatch_store::local_blob::LocalBlobStore blobs(workspace.connection(), workspace.keys());
    for (const auto& extent : manifest.extents) {
        // An inline extent already travels inside the manifest text, and one without a blob id has
        // nothing to look up, so neither adds a blob.
        if (extent.inline_sealed || !extent.blob_id) continue;
        // One blob that cannot be read fails the whole seal, so no manifest is returned without
        // the extents it refers to.
        QL_TRY(const auto bytes, blobs.get(*extent.blob_id));
        sealed.blobs.emplace_back(*extent.blob_id, std::string(bytes.begin(), bytes.end()));
    }
    return sealed;
}

Result<quenlatch_crypto::envelope::Manifest> open_hosted_manifest(const quenlatch_store::sqlite::Workspace& workspace,
                                                                  std::string_view text) {
    auto opened = quenlatch_crypto::open_secret(text, workspace.keys().kek(), kUseHostedManifest);
    if (!opened) return quenlatch_protocol::fail(ProtocolError::integrity("invalid hosted file manifest: " +
                                                                           opened.error().message()));
    auto manifest = quenlatch_crypto::envelope::read_manifest(
        std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()));
    if (!manifest) return quenlatch_protocol::fail(ProtocolError::integrity("invalid hosted file manifest: " +
                                                                             manifest.error().message()));
    // The shape check comes before any field is relied on. Its error is passed on as it is,
    // without the prefix used above.
    QL_CHECK(quenlatch_crypto::envelope::validate_manifest_shape(*manifest));
    // A manifest can decrypt and parse and still name a different workspace, so its id is compared
    // explicitly.
    if (manifest->workspace_id != workspace.id())
        return quenlatch_protocol::fail(ProtocolError::integrity("hosted file manifest belongs to another workspace"));
    return manifest;
}

}  // namespace quenlatch_daemon::sync
