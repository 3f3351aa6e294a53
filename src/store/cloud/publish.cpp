#include "store/cloud/publish.hpp"

#include <atomic>
#include <unordered_map>

#include "crypto/sealed.hpp"
#include "platform/file_lock.hpp"
#include "store/backup/tables.hpp"
#include "store/cloud/parallel.hpp"
#include "store/cloud/r2_settings.hpp"
#include "store/cloud/snapshot.hpp"
#include "store/cloud/snapshot_key.hpp"
#include "protocol/clock.hpp"
#include "store/sqlite/history/verify.hpp"

namespace quenlatch_store::cloud {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

constexpr std::string_view kDifferentBytes = "cloud storage contains different bytes for this immutable extent";

std::string text_of(const quenlatch_protocol::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The object exists: it must hold exactly these bytes.
Result<void> require_same_bytes(const R2Client& client, const R2Object& target, const std::string& bytes) {
    QL_TRY(auto response, client.request("GET", target));
    QL_TRY(auto stored, R2Client::expect(std::move(response), {200}));
    if (stored.body != bytes) return fail(ProtocolError::conflict(std::string(kDifferentBytes)));
    return {};
}

// A present object whose length differs from the blob's (or is unknown) is
// fetched and compared; same length is taken as the same bytes.
Result<void> require_present_same(const R2Client& client, const R2Object& target, const std::string& bytes,
                                  std::optional<std::uint64_t> length) {
    if (!length || *length == bytes.size()) return {};
    return require_same_bytes(client, target, bytes);
}

// Created only when absent: an existing object is compared, never replaced.
Result<bool> put_absent(const R2Client& client, const R2Object& target, const std::string& bytes) {
    QL_TRY(auto put, client.request("PUT", target, bytes, ExtraHeader{"if-none-match", "*"}));
    if (put.status == 412) {
        QL_CHECK(require_same_bytes(client, target, bytes));
        return false;
    }
    QL_CHECK(R2Client::expect(std::move(put), {200, 201, 204}));
    return true;
}

// Whether the blob object was created now, asking the bucket with HEAD first.
Result<bool> put_if_absent(const R2Client& client, const R2Object& target, const std::string& bytes) {
    QL_TRY(auto head, client.request("HEAD", target));
    if (head.status == 200) {
        QL_CHECK(require_present_same(client, target, bytes, head.content_length));
        return false;
    }
    if (head.status != 404 && head.status != 405 && head.status != 501) {
        QL_CHECK(R2Client::expect(std::move(head), {200, 404}));
    }
    return put_absent(client, target, bytes);
}

// What one listing of the blob prefix tells: the size of every object it
// named, and whether it named all of them.
struct KnownBlobs {
    std::unordered_map<std::string, std::uint64_t> sizes;
    bool complete = false;
};

// One listing page names up to a thousand blobs where HEAD names one: it is
// read for no more pages than there are blobs, and a listing the bucket
// refuses leaves every blob to HEAD.
KnownBlobs known_blobs(const R2Client& client, std::size_t blob_count) {
    KnownBlobs known;
    auto listing = client.list_blobs_within(blob_count);
    if (!listing) return known;
    const std::string prefix = client.object_key(R2Object::blob(""));
    for (auto& object : listing->objects)
        if (object.key.starts_with(prefix)) known.sizes.emplace(object.key.substr(prefix.size()), object.size);
    known.complete = listing->complete;
    return known;
}

// The blobs the bucket may lack, read from the workspace: one the listing
// named with the same length is taken as there (as an object of the same
// length always is), so it is never read.
Result<std::vector<portable::PortableBlob>> blobs_to_send(sqlite::Workspace& workspace,
                                                          const std::vector<portable::PortableBlobLength>& lengths,
                                                          const KnownBlobs& known) {
    std::vector<portable::PortableBlob> missing;
    for (const auto& [id, length] : lengths) {
        if (const auto listed = known.sizes.find(id); listed != known.sizes.end() && listed->second == length) continue;
        QL_TRY(auto bytes, workspace.portable_blob(id));
        missing.emplace_back(id, std::move(bytes));
    }
    return missing;
}

Result<bool> upload_blob(const R2Client& client, const portable::PortableBlob& blob, const KnownBlobs& known) {
    const auto target = R2Object::blob(blob.first);
    const std::string bytes = text_of(blob.second);
    if (const auto listed = known.sizes.find(blob.first); listed != known.sizes.end()) {
        QL_CHECK(require_present_same(client, target, bytes, listed->second));
        return false;
    }
    return known.complete ? put_absent(client, target, bytes) : put_if_absent(client, target, bytes);
}

Result<std::uint64_t> upload_blobs_parallel(sqlite::Workspace& workspace, const R2Client& client) {
    QL_TRY(const auto lengths, workspace.portable_blob_lengths());
    if (lengths.empty()) return 0;
    const KnownBlobs known = known_blobs(client, lengths.size());
    QL_TRY(const auto blobs, blobs_to_send(workspace, lengths, known));
    std::atomic<std::uint64_t> created{0};
    QL_CHECK(for_each_parallel(blobs.size(), kRequestsInFlight, [&](std::size_t index) -> Result<void> {
        QL_TRY(const bool now, upload_blob(client, blobs[index], known));
        if (now) ++created;
        return {};
    }));
    return created.load();
}

// Written only over the snapshot read at the start (or only when there was none).
Result<void> put_snapshot(const R2Client& client, std::string body, const std::optional<std::string>& etag) {
    ExtraHeader condition = etag ? ExtraHeader{"if-match", *etag} : ExtraHeader{"if-none-match", "*"};
    QL_TRY(auto response, client.request("PUT", R2Object::manifest(), std::move(body), std::move(condition)));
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
                                          .created_at = quenlatch_protocol::now(),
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
    // Compressed: the snapshot object is sent whole on every publish.
    QL_CHECK(backup::seal_export(
        workspace.keys(), recovery_text.view(), manifest, write_rows,
        [&](std::string_view piece) -> Result<void> {
            body.append(piece);
            return {};
        },
        true));
    return body;
}

}  // namespace

Result<SyncReport> publish_with_client(sqlite::Workspace& workspace, const R2Client& client,
                                       std::string_view credential) {
    // The daemon publishes after a folder commit while a command may publish
    // too: the second would meet a snapshot the first is replacing.
    QL_TRY(const auto serialised, quenlatch_platform::lock_file(workspace.root() / kPublishLockFile));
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
    QL_TRY(report.extents_uploaded, upload_blobs_parallel(workspace, client));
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
