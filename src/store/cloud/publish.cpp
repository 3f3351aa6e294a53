#include "store/cloud/publish.hpp"

#include <atomic>

#include "crypto/sealed.hpp"
#include "store/backup/tables.hpp"
#include "store/cloud/parallel.hpp"
#include "store/cloud/r2_settings.hpp"
#include "store/cloud/snapshot.hpp"
#include "store/cloud/snapshot_key.hpp"
#include "store/sqlite/clock.hpp"
#include "store/sqlite/verify.hpp"

namespace quenlatch_store::cloud {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

constexpr std::string_view kDifferentBytes = "cloud storage contains different bytes for this immutable extent";

std::string text_of(const quenlatch_protocol::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The object exists: it must hold exactly these bytes.
Result<void> require_same_bytes(const R2Client& client, const R2Object& target, const std::string& bytes) {
    QL_TRY(auto response, client.request_retrying("GET", target));
    QL_TRY(auto stored, R2Client::expect(std::move(response), {200}));
    if (stored.body != bytes) return fail(ProtocolError::conflict(std::string(kDifferentBytes)));
    return {};
}

// Whether the blob object was created now; a present one is never replaced.
Result<bool> put_if_absent(const R2Client& client, const portable::PortableBlob& blob) {
    const auto target = R2Object::blob(blob.first);
    const std::string bytes = text_of(blob.second);
    QL_TRY(auto head, client.request_retrying("HEAD", target));
    if (head.status == 200) {
        if (!head.content_length || *head.content_length == bytes.size()) return false;
        QL_CHECK(require_same_bytes(client, target, bytes));
        return false;
    }
    if (head.status != 404 && head.status != 405 && head.status != 501) {
        QL_CHECK(R2Client::expect(std::move(head), {200, 404}));
    }
    QL_TRY(auto put, client.request_retrying("PUT", target, bytes, ExtraHeader{"if-none-match", "*"}));
    if (put.status == 412) {
        QL_CHECK(require_same_bytes(client, target, bytes));
        return false;
    }
    QL_CHECK(R2Client::expect(std::move(put), {200, 201, 204}));
    return true;
}

Result<std::uint64_t> upload_blobs_parallel(const R2Client& client, const std::vector<portable::PortableBlob>& blobs) {
    std::atomic<std::uint64_t> created{0};
    QL_CHECK(for_each_parallel(blobs.size(), kRequestsInFlight, [&](std::size_t index) -> Result<void> {
        QL_TRY(const bool now, put_if_absent(client, blobs[index]));
        if (now) ++created;
        return {};
    }));
    return created.load();
}

// Written only over the snapshot read at the start (or only when there was none).
Result<void> put_snapshot(const R2Client& client, std::string body, const std::optional<std::string>& etag) {
    ExtraHeader condition = etag ? ExtraHeader{"if-match", *etag} : ExtraHeader{"if-none-match", "*"};
    QL_TRY(auto response, client.request_retrying("PUT", R2Object::manifest(), std::move(body), std::move(condition)));
    QL_CHECK(R2Client::expect(std::move(response), {200, 201, 204}));
    return {};
}

// The sealed export of everything but the blobs, from one read transaction
// that always ends in a rollback.
Result<std::string> snapshot_body(sqlite::Workspace& workspace, std::string_view credential) {
    QL_TRY(sqlite::Transaction reading, sqlite::Transaction::begin_read(workspace.connection()));
    QL_TRY(const auto status, workspace.status());
    QL_TRY(const SnapshotSalt salt, new_snapshot_salt());
    const backup::ExportManifest manifest{.format_version = 1,
                                          .workspace_id = status.workspace_id,
                                          .head_revision = status.head_revision,
                                          .head_hash = status.head_hash,
                                          .tree_hash = status.tree_hash,
                                          .catalog_watermark = status.catalog_watermark,
                                          .created_at = sqlite::now(),
                                          .snapshot_salt = quenlatch_crypto::encode(salt)};
    // The envelope under this text is the one seal_snapshot_keys makes.
    QL_TRY(const auto recovery_text, snapshot_recovery_text(credential, salt));
    const backup::RowsWriter write_rows = [&](backup::Rows backup::BackupBundle::*rows,
                                              quenlatch_protocol::json::Writer& writer,
                                              const backup::Drain& drain) -> Result<void> {
        if (rows == &backup::BackupBundle::blobs || rows == &backup::BackupBundle::upload_parts) {
            writer.begin_array();  // the blobs travel as objects of their own
            writer.end_array();
            return {};
        }
        return backup::write_table(workspace.connection(), backup::carried_table(rows), writer, drain);
    };
    std::string body;
    QL_CHECK(backup::seal_export(workspace.keys(), recovery_text.view(), manifest, write_rows,
                                 [&](std::string_view piece) -> Result<void> {
                                     body.append(piece);
                                     return {};
                                 }));
    return body;
}

}  // namespace

Result<SyncReport> publish_with_client(sqlite::Workspace& workspace, const R2Client& client,
                                       std::string_view credential) {
    QL_TRY(const auto status, workspace.status());
    SyncReport report{status.workspace_id, status.head_revision, status.head_hash, status.catalog_watermark, 0, 0,
                      client.config().bucket, client.config().prefix};
    QL_TRY(const auto remote, client.snapshot());
    if (remote) {
        const auto& manifest = remote->container.manifest;
        QL_CHECK(require_same_workspace(manifest, status.workspace_id));
        if (manifest.head_revision > status.head_revision ||
            (manifest.head_revision == status.head_revision && manifest.catalog_watermark > status.catalog_watermark))
            return fail(ProtocolError::conflict(
                "cloud storage has a newer workspace snapshot; restore or inspect it before overwriting"));
        if (manifest.head_hash == status.head_hash && manifest.catalog_watermark == status.catalog_watermark)
            return report;
    }
    QL_CHECK(sqlite::verify_revision_chain(workspace.connection()));
    QL_TRY(std::string body, snapshot_body(workspace, credential));
    QL_TRY(const auto blobs, workspace.portable_blobs());
    QL_TRY(report.extents_uploaded, upload_blobs_parallel(client, blobs));
    report.snapshot_bytes = body.size();
    QL_CHECK(put_snapshot(client, std::move(body), remote ? remote->etag : std::nullopt));
    return report;
}

Result<SyncReport> publish(sqlite::Workspace& workspace, quenlatch_platform::SecretStore* keyring,
                           std::string_view credential) {
    QL_TRY(const R2Client client, client_from_workspace(workspace, keyring));
    return publish_with_client(workspace, client, credential);
}

}  // namespace quenlatch_store::cloud
