/*
 * Makes a sealed backup from one read snapshot of a workspace and answers the receipt for it. The
 * manifest is filled from the workspace's status, then seal_export asks for each table through a
 * callback and pushes the container's bytes into a staged file beside the destination. Status and
 * rows are read inside the same read transaction, so the manifest describes the very rows that
 * follow it. The transaction therefore has to stay open until the staged file is written. The
 * receipt repeats the manifest's values and adds the credential that the key envelope was sealed
 * under.
 */
#include <sys/stat.h>

#include <utility>

#include "core/hash.hpp"
#include "crypto/keys/key_files.hpp"
#include "crypto/keys/recovery_credential.hpp"
#include "store/backup/backup.hpp"
#include "store/backup/tables.hpp"
#include "protocol/clock.hpp"
#include "store/sqlite/history/verify.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
namespace fs = std::filesystem;

namespace {

// "ws.qlb" and "ws" both become "ws.tmp-{id}", beside the destination.
fs::path temporary_path(const fs::path& destination, std::string_view backup_id) {
    // Only the last extension is replaced: "a.b.qlb" becomes "a.b.tmp-{id}". The directory stays
    // the same, which linking into place needs, since a hard link cannot cross file systems.
    fs::path temporary = destination;
    temporary.replace_extension("tmp-" + std::string(backup_id));
    return temporary;
}

}  // namespace

Result<quenlatch_protocol::BackupReceipt> backup(sqlite::Workspace& workspace, const fs::path& destination) {
    struct stat existing {};
    // Refused before any table is read or key sealed. Any failure of stat, not just a missing
    // file, lets the backup go on to the later steps.
    if (::stat(destination.c_str(), &existing) == 0)
        return fail(ProtocolError::invalid("backup destination already exists; refusing to overwrite"));
    // A chain that fails its check ends the backup here, before a temporary file exists.
    QL_CHECK(sqlite::verify_revision_chain(workspace.connection()));

    QL_TRY(sqlite::Transaction snapshot, sqlite::Transaction::begin_read(workspace.connection()));
    QL_TRY(const auto status, workspace.status());
    const ExportManifest manifest{.format_version = 1,
                                  .workspace_id = status.workspace_id,
                                  .head_revision = status.head_revision,
                                  .head_hash = status.head_hash,
                                  .tree_hash = status.tree_hash,
                                  .catalog_watermark = status.catalog_watermark,
                                  .created_at = quenlatch_protocol::now(),
                                  .snapshot_salt = std::nullopt};
    const std::string credential = quenlatch_crypto::keys::recovery_credential();

    // The tables are read, sealed and written in one pass, never whole in memory.
    const RowsWriter write_rows = [&](Rows BackupBundle::*rows, quenlatch_protocol::json::Writer& writer,
                                      const Drain& drain) {
        return write_table(workspace.connection(), carried_table(rows), writer, drain);
    };
    // The id is derived from the manifest's timestamp alone and serves just to name the temporary
    // file; it does not appear in the receipt.
    const std::string backup_id = quenlatch_core::hash::deterministic_id("backup", {manifest.created_at});
    QL_TRY(auto staged,
           quenlatch_crypto::keys::StagedFile::write(
               destination, temporary_path(destination, backup_id), [&](const quenlatch_crypto::keys::ByteSink& sink) {
                   return seal_export(workspace.keys(), credential, manifest, write_rows, sink);
               }));
    QL_CHECK(staged.commit_new());
    if (auto committed = snapshot.commit(); !committed) return fail(std::move(committed).error());

    return quenlatch_protocol::BackupReceipt{.workspace_id = manifest.workspace_id,
                                             .head_revision = manifest.head_revision,
                                             .head_hash = manifest.head_hash,
                                             .tree_hash = manifest.tree_hash,
                                             .catalog_watermark = manifest.catalog_watermark,
                                             .created_at = manifest.created_at,
                                             .recovery_credential = credential};
}

}  // namespace quenlatch_store::backup
