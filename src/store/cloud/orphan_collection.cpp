/*
 * Finds blob objects in the bucket that no manifest names and deletes them. gc_orphaned_blobs
 * supplies a callback that joins the ids from the current snapshot with those the workspace names
 * itself. collect_orphan_blobs reads the snapshot, gets the kept ids, lists the blobs, and then
 * confirms that the snapshot is still the same before orphan_blob_ids picks what may go. That
 * order matters: a snapshot that changed after the first read ends the run before anything is
 * deleted.
 */
#include "store/cloud/orphan_collection.hpp"

#include <optional>
#include <set>

#include "protocol/json/codec.hpp"
#include "store/backup/tables.hpp"
#include "store/cloud/parallel.hpp"
#include "store/cloud/snapshot.hpp"
#include "store/gc/timestamps.hpp"

namespace quenlatch_store::cloud {

using quenlatch_protocol::CloudGcReport;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

// The position of `column` in a carried table's row.
std::optional<std::size_t> column_index(const backup::CarriedTable& table, std::string_view column) {
    // The columns are one text separated by ", ". For "id, path, manifest" the starts are 0, 4 and
    // 10, so "manifest" gives index 2. After the last name start passes the end of the text, which
    // ends the loop.
    std::size_t index = 0;
    for (std::size_t start = 0; start <= table.columns.size(); ++index) {
        std::size_t end = table.columns.find(", ", start);
        if (end == std::string_view::npos) end = table.columns.size();
        if (table.columns.substr(start, end - start) == column) return index;
        start = end + 2;
    }
    return std::nullopt;
}

// Every blob id the manifest cells of one carried table name.
Result<void> add_manifest_blobs(const backup::BackupBundle& bundle, const backup::CarriedTable& table,
                                std::set<std::string>& ids) {
    const auto manifest_at = column_index(table, "manifest");
    // A table without this column names no blobs, which is not an error.
    if (!manifest_at) return {};
    for (const auto& row : bundle.*(table.rows)) {
        // Cells that are absent or not text, such as null, hold no manifest.
        if (*manifest_at >= row.size() || !row[*manifest_at].is_string()) continue;
        auto manifest = quenlatch_crypto::envelope::read_manifest(row[*manifest_at].get<std::string>());
        // Skipping an unreadable manifest would make the blobs it names look orphaned, so the
        // whole collection fails instead.
        if (!manifest)
            return fail(ProtocolError::integrity("stored manifest JSON invalid: " + manifest.error().message()));
        // An extent with inline_sealed set is not counted as needing a blob object, even if it
        // carries an id.
        for (const auto& extent : manifest->extents)
            if (extent.blob_id && !extent.inline_sealed) ids.insert(*extent.blob_id);
    }
    return {};
}

}  // namespace

// Makes two passes over the listing: the first gathers every id that is too young or undated, the
// second judges each id once. With both in one pass, an old listing of a key could select it
// before a younger one was seen. With a window of 900 seconds and now at 12:00:00, a blob modified
// at 11:45:00 may go and one from 11:45:01 stays.
OrphanSelection orphan_blob_ids(const std::vector<ListedObject>& listed, std::string_view blob_prefix,
                                const std::set<std::string>& referenced, gc::Instant now, std::chrono::seconds window) {
    // Old enough is modified at or before this instant: an age of at least `window` whole seconds.
    const gc::Instant cutoff =
        gc::seconds_before(now, window.count() > 0 ? static_cast<std::uint64_t>(window.count()) : 0);
    const auto blob_id = [&](const ListedObject& object) -> std::optional<std::string> {
        // Keys outside the prefix, and the bare prefix itself, name no blob and are not counted as
        // scanned.
        if (!object.key.starts_with(blob_prefix) || object.key.size() == blob_prefix.size()) return std::nullopt;
        return object.key.substr(blob_prefix.size());
    };
    // A damaged listing may name one key twice: it is one object, kept when
    // any of its listings is too young or undated.
    std::set<std::string> young;
    for (const auto& object : listed) {
        const auto modified = object.last_modified ? gc::parse_rfc3339(*object.last_modified) : std::nullopt;
        // A window of zero switches the age rule off, so even undated blobs may go.
        if (const auto id = blob_id(object); id && window.count() > 0 && (!modified || *modified > cutoff))
            young.insert(*id);
    }
    OrphanSelection selection;
    std::set<std::string> seen;
    for (const auto& object : listed) {
        auto id = blob_id(object);
        // Only the first listing of an id is counted, and its size is the one added to the bytes.
        if (!id || !seen.insert(*id).second) continue;
        ++selection.scanned;
        // Named blobs are passed over before the age test, so the grace count covers unnamed ones
        // only.
        if (referenced.contains(*id)) continue;
        if (young.contains(*id)) {
            ++selection.skipped_within_grace;
            continue;
        }
        selection.bytes += object.size;
        selection.ids.push_back(std::move(*id));
    }
    return selection;
}

Result<CloudGcReport> collect_orphan_blobs(const R2Client& client, const ReferencedBlobs& referenced,
                                           std::chrono::seconds window, bool dry_run) {
    CloudGcReport report{.dry_run = dry_run, .grace_seconds = static_cast<std::uint64_t>(window.count())};
    QL_TRY(auto snapshot, client.request("GET", R2Object::manifest()));
    if (snapshot.status == 404) return report;  // no snapshot names anything yet: nothing is known to be orphaned
    QL_TRY(auto current, R2Client::expect(std::move(snapshot), {200}));
    // Taken before the listing, so a snapshot that cannot be read stops the run here.
    QL_TRY(auto kept, referenced(current.body));
    QL_TRY(auto listed, client.list_blobs());

    // A publish that finished while the listing was read may name blobs the
    // first read did not: its snapshot must be the one collected against.
    QL_TRY(auto again, client.head(R2Object::manifest()));
    // A snapshot that has vanished or has no ETag cannot be shown to be the same one, so it counts
    // as changed. A dry run is held to this as well.
    if (!again || !current.etag || again->etag != current.etag) {
        return fail(ProtocolError::conflict("cloud storage snapshot changed during sync; local work is preserved"));
    }
    auto selection = orphan_blob_ids(listed, client.object_key(R2Object::blob("")), kept, gc::instant_now(), window);
    report.objects_scanned = selection.scanned;
    // Set before any removal: in a dry run this is the number that would go, and if a removal
    // fails the error is returned in place of the report.
    report.blobs_deleted = selection.ids.size();
    report.bytes_reclaimed = selection.bytes;
    report.skipped_within_grace = selection.skipped_within_grace;
    if (dry_run) return report;
    QL_CHECK(for_each_parallel(selection.ids.size(), kRequestsInFlight, [&](std::size_t index) {
        return client.remove(R2Object::blob(selection.ids[index]));
    }));
    return report;
}

Result<std::set<std::string>> snapshot_blob_ids(const quenlatch_crypto::keys::WorkspaceKeys& keys,
                                                std::string_view workspace_id, const std::string& snapshot) {
    auto container = quenlatch_protocol::json::from_text<backup::EncryptedExport>(snapshot);
    if (!container)
        return fail(ProtocolError::integrity("invalid encrypted cloud snapshot: " + container.error().message()));
    // Checked before the bundle is opened, so another workspace's snapshot is refused by its
    // manifest.
    QL_CHECK(require_same_workspace(container->manifest, workspace_id));
    QL_TRY(const auto bundle, backup::open_bundle(*container, keys));
    std::set<std::string> ids;
    // Every carried table is searched, and one failure discards the set, because an incomplete set
    // would let needed blobs be deleted.
    for (const auto& table : backup::kCarriedTables) QL_CHECK(add_manifest_blobs(bundle, table, ids));
    return ids;
}

Result<CloudGcReport> gc_orphaned_blobs(const R2Client& client, sqlite::Workspace& workspace,
                                        std::chrono::seconds grace, bool dry_run) {
    // Blobs named only by local manifests, not yet by the current snapshot, are kept through this
    // set. An error here ends the run before any request to the bucket.
    QL_TRY(const auto local, workspace.referenced_blob_ids());
    return collect_orphan_blobs(
        client,
        [&](const std::string& snapshot) -> Result<std::set<std::string>> {
            QL_TRY(auto ids, snapshot_blob_ids(workspace.keys(), workspace.id(), snapshot));
            ids.insert(local.begin(), local.end());
            return ids;
        },
        grace, dry_run);
}

}  // namespace quenlatch_store::cloud
