#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "crypto/keys/key_files.hpp"
#include "crypto/keys/key_provider.hpp"
#include "crypto/secure.hpp"
#include "store/backup/backup.hpp"
#include "store/backup/tables.hpp"
#include "store/errors.hpp"
#include "store/sqlite/connection.hpp"
#include "store/sqlite/schema.hpp"
#include "store/sqlite/tree.hpp"
#include "store/sqlite/verify.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::BackupReceipt;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
namespace fs = std::filesystem;
namespace keys = quenlatch_crypto::keys;

namespace {

constexpr std::string_view kMissingReceipt =
    "No independently retained expected receipt was provided; recovered state was verified but cannot be compared "
    "with an external checkpoint.";
constexpr std::string_view kOlderState =
    "Recovered state is older than the independently retained expected receipt; explicit confirmation accepted.";
constexpr std::string_view kDifferingState =
    "Recovered state differs from the independently retained expected receipt; explicit confirmation accepted.";

// The warnings of comparing the backup with the receipt kept apart from it.
Result<std::vector<std::string>> compare_with_receipt(const RestoreRequest& request, const ExportManifest& manifest) {
    if (!request.expected_receipt) return std::vector<std::string>{std::string(kMissingReceipt)};
    QL_TRY(std::string text, keys::read_file(*request.expected_receipt, quenlatch_protocol::from_errno(ENOENT, "").message()));
    const auto receipt = quenlatch_protocol::json::from_text<BackupReceipt>(text);
    if (!receipt) return fail(ProtocolError::invalid("invalid independently retained receipt"));
    const bool matches = receipt->workspace_id == manifest.workspace_id &&
                         receipt->head_revision == manifest.head_revision &&
                         receipt->head_hash == manifest.head_hash && receipt->tree_hash == manifest.tree_hash &&
                         receipt->catalog_watermark == manifest.catalog_watermark;
    if (matches) return std::vector<std::string>{};
    if (!request.confirm_older)
        return fail(ProtocolError::invalid(
            "backup is older or differs from expected receipt; inspect it or repeat restore with --confirm-older"));
    const bool older = receipt->head_revision > manifest.head_revision ||
                       (receipt->head_revision == manifest.head_revision &&
                        receipt->catalog_watermark > manifest.catalog_watermark);
    return std::vector<std::string>{std::string(older ? kOlderState : kDifferingState)};
}

// Removes the destination this restore created unless it completed.
class CreatedDirectory {
public:
    explicit CreatedDirectory(fs::path path) : path_(std::move(path)) {}
    ~CreatedDirectory() {
        if (path_.empty()) return;
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    CreatedDirectory(const CreatedDirectory&) = delete;
    CreatedDirectory& operator=(const CreatedDirectory&) = delete;
    void keep() { path_.clear(); }

private:
    fs::path path_;
};

// The parents as needed, the destination itself exclusively, mode 0700.
Result<void> create_destination(const fs::path& destination) {
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error) return fail(sqlite::io_error(error));
    if (::mkdir(destination.c_str(), 0700) != 0)
        return fail(sqlite::io_error(std::error_code(errno, std::generic_category())));
    return keys::secure_directory(destination);
}

Result<void> fill_database(const fs::path& destination, const BackupBundle& bundle, bool resume) {
    const ExportManifest& manifest = bundle.manifest;
    QL_TRY(sqlite::Connection connection, sqlite::open_connection(destination / sqlite::kDatabaseFileName));
    QL_CHECK(connection.execute("PRAGMA auto_vacuum = INCREMENTAL;"));
    QL_CHECK(connection.execute(sqlite::schema_statement()));
    QL_TRY(sqlite::Transaction transaction, sqlite::Transaction::begin(connection));
    {
        QL_TRY(sqlite::Statement statement,
               connection.prepare("INSERT INTO workspace(singleton, id, head, head_hash, catalog, epoch, authority, "
                                  "key_provider) VALUES(1, ?1, ?2, ?3, ?4, 2, ?5, '0600-file')"));
        QL_CHECK(statement.bind_all(manifest.workspace_id, manifest.head_revision, manifest.head_hash,
                                    manifest.catalog_watermark, std::string(resume ? "local" : "remote")));
        QL_CHECK(statement.run());
    }
    for (const CarriedTable& carried : kCarriedTables) QL_CHECK(insert_table(connection, carried, bundle.*(carried.rows)));
    {
        QL_TRY(sqlite::Statement statement,
               connection.prepare("INSERT INTO current_entries(path, node_id, version, node_version, kind, mode, "
                                  "length, content_id, file_version, symlink) SELECT path, node_id, version, "
                                  "node_version, kind, mode, length, content_id, file_version, symlink FROM entries "
                                  "WHERE valid_from <= ?1 AND (valid_to IS NULL OR valid_to >= ?1)"));
        QL_CHECK(statement.bind_all(manifest.head_revision));
        QL_CHECK(statement.run());
    }
    QL_TRY(const sqlite::VerifiedRevisionChain chain, sqlite::verify_revision_chain(connection));
    if (chain.head != manifest.head_revision || chain.head_hash != manifest.head_hash ||
        chain.tree_hash != manifest.tree_hash)
        return fail(ProtocolError::integrity(
            "reconstructed head does not match the authenticated backup manifest: revision " +
            std::to_string(chain.head) + ", hash " + chain.head_hash));
    return transaction.commit();
}

Result<void> write_key_file(const fs::path& destination, const OpenedExport& opened) {
    const fs::path directory = destination / "keys";
    QL_CHECK(keys::secure_directory(directory));
    std::string record = opened.keys.seal_key_record(keys::kFileProviderName);
    quenlatch_crypto::WipeOnExit wipe(record);
    return keys::write_new_file(directory / (opened.bundle.manifest.workspace_id + ".keys"), record);
}

// Every file of the newest 1000 revisions decrypted and checked.
Result<void> read_back(sqlite::Workspace& workspace) {
    QL_TRY(const auto revisions, workspace.revisions(1000));
    for (const auto& revision : revisions) {
        QL_TRY(const auto tree, sqlite::entries_at(workspace.connection(), revision.sequence));
        for (const auto& [path, entry] : tree) {
            if (entry.kind != quenlatch_protocol::EntryKind::File) continue;
            QL_CHECK(workspace.read(path, revision.sequence));
        }
    }
    return {};
}

}  // namespace

Result<std::pair<RestoreResult, std::uint64_t>> restore_with_hydrator(const RestoreRequest& request,
                                                                      const Hydrator& hydrator) {
    struct stat existing {};
    if (::stat(request.destination.c_str(), &existing) == 0)
        return fail(ProtocolError::invalid(
            "restore destination must not exist; refusing to merge into a live workspace"));
    QL_TRY(const std::string container, keys::read_file(request.bundle, quenlatch_protocol::from_errno(ENOENT, "").message()));
    QL_TRY(const OpenedExport opened, open_export(container, request.recovery_credential));
    const ExportManifest& manifest = opened.bundle.manifest;
    if (!keys::check_workspace_id(manifest.workspace_id))
        return fail(ProtocolError::integrity("backup names an unusable workspace id"));
    QL_TRY(std::vector<std::string> warnings, compare_with_receipt(request, manifest));

    QL_CHECK(create_destination(request.destination));
    CreatedDirectory created(request.destination);
    QL_CHECK(fill_database(request.destination, opened.bundle, request.resume));
    QL_CHECK(write_key_file(request.destination, opened));
    QL_TRY(sqlite::Workspace workspace, sqlite::Workspace::open(request.destination, std::nullopt));
    QL_TRY(auto status, workspace.status());
    if (status.head_hash != manifest.head_hash || status.tree_hash != manifest.tree_hash ||
        status.catalog_watermark != manifest.catalog_watermark)
        return fail(ProtocolError::integrity("restored head/catalog does not match backup"));
    QL_TRY(const std::uint64_t count, hydrator(workspace));
    QL_CHECK(read_back(workspace));
    created.keep();
    return std::pair{RestoreResult{std::move(status), std::move(warnings)}, count};
}

Result<RestoreResult> restore(const RestoreRequest& request) {
    QL_TRY(auto restored, restore_with_hydrator(request, [](sqlite::Workspace&) -> Result<std::uint64_t> {
               return std::uint64_t{0};
           }));
    return std::move(restored.first);
}

}  // namespace quenlatch_store::backup
