/*
 * Lists and reads a workspace's blobs in portable form, and seals or opens the manifests that
 * describe files made of them. Sealing gathers a manifest's text and its blobs into one result;
 * the way back is open_hosted_manifest, whose manifest can then go to open_portable_file. Both
 * manifest directions use the same workspace key and label, and blobs are always read through the
 * local store.
 */
#include "store/portable/portable.hpp"

#include "crypto/envelope/open.hpp"
#include "crypto/labels.hpp"
#include "crypto/sealed.hpp"
#include "protocol/utf8.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_crypto::envelope::Manifest;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_crypto::labels::kUseHostedManifest;

Result<std::vector<portable::PortableBlobLength>> Workspace::portable_blob_lengths() {
    std::vector<portable::PortableBlobLength> lengths;
    QL_TRY(auto statement, connection_.prepare("SELECT id, length FROM blobs ORDER BY id"));
    while (true) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) break;
        QL_TRY(const std::string_view id, statement.text(0));
        QL_TRY(const std::int64_t length, statement.integer(1));
        // SQLite integers are signed, and the cast below would turn -1 into
        // 18,446,744,073,709,551,615.
        if (length < 0) return fail(ProtocolError::integrity("negative blob length"));
        // The id is copied because the statement's text doesn't outlive the next step.
        lengths.emplace_back(std::string(id), static_cast<std::uint64_t>(length));
    }
    return lengths;
}

Result<quenlatch_protocol::Bytes> Workspace::portable_blob(std::string_view id) {
    local_blob::LocalBlobStore blobs(connection_, keys_);
    return blobs.get(id);
}

// One unreadable blob fails the whole call, so a caller never gets a manifest with part of its
// blobs.
Result<portable::SealedHostedManifest> Workspace::seal_hosted_manifest(std::string_view file_version) {
    QL_TRY(const Manifest manifest, this->manifest(file_version));
    const std::string text = quenlatch_crypto::envelope::canonical_text(manifest);
    QL_TRY(std::string sealed, quenlatch_crypto::wrap_secret(quenlatch_crypto::bytes_of(text), keys_.kek(),
                                                             kUseHostedManifest));
    portable::SealedHostedManifest result{"mf-" + std::string(file_version), std::move(sealed), {}};
    local_blob::LocalBlobStore blobs(connection_, keys_);
    for (const auto& extent : manifest.extents) {
        // Inline extents carry their sealed bytes within the manifest itself. Repeats are kept:
        // extents naming A, B, A give three entries.
        if (!extent.blob_id || extent.inline_sealed) continue;
        QL_TRY(auto bytes, blobs.get(*extent.blob_id));
        result.blobs.emplace_back(*extent.blob_id, std::move(bytes));
    }
    return result;
}

Result<Manifest> Workspace::open_hosted_manifest(std::string_view bytes) {
    if (!quenlatch_protocol::utf8::is_valid(bytes))
        return fail(ProtocolError::integrity("invalid UTF-8 hosted manifest envelope"));
    // Unwrapping needs the label used when sealing; text sealed for another use doesn't open here.
    QL_TRY(const auto plaintext, quenlatch_crypto::open_secret(bytes, keys_.kek(), kUseHostedManifest));
    auto manifest = quenlatch_crypto::envelope::read_manifest(
        std::string_view(reinterpret_cast<const char*>(plaintext.data()), plaintext.size()));
    if (!manifest) return fail(ProtocolError::integrity("invalid hosted file manifest: " + manifest.error().message()));
    // Text that parses may still describe an impossible layout, so the shape is checked before a
    // caller gets the manifest.
    QL_CHECK(quenlatch_crypto::envelope::validate_manifest_shape(*manifest));
    return manifest;
}

Result<quenlatch_protocol::Bytes> Workspace::open_portable_file(const Manifest& manifest) {
    local_blob::LocalBlobStore blobs(connection_, keys_);
    // Blobs are fetched by id as the envelope asks for them, so a failed read surfaces through
    // open's result.
    return quenlatch_crypto::envelope::open(manifest, keys_, [&](std::string_view id) { return blobs.get(id); });
}

}  // namespace quenlatch_store::sqlite
