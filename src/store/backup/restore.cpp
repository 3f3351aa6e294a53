/*
 * Rebuilds a workspace from a backup bundle in a locked, hidden staging directory beside the
 * destination, and renames it into place once it has been checked. The keys come from the bundle's
 * header and the recovery credential, and the manifest is compared with the retained receipt
 * before anything is created on disk. The payload is then decrypted to an unnamed scratch file,
 * its rows fill a new database, and that database is reopened, passed to the hydrator and read
 * back. The key file is written last, just before the rename. An error before the rename removes
 * the staging directory along with parents made for it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>
#include <system_error>
#include <utility>

#include "crypto/envelope/open.hpp"
#include "crypto/envelope/parallel.hpp"
#include "crypto/keys/key_files.hpp"
#include "crypto/keys/key_provider.hpp"
#include "crypto/keys/recovery_credential.hpp"
#include "crypto/secure.hpp"
#include "platform/file_descriptor.hpp"
#include "store/backup/backup.hpp"
#include "store/backup/bundle_rows.hpp"
#include "store/backup/container_file.hpp"
#include "store/backup/tables.hpp"
#include "store/errors.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/sqlite/connection.hpp"
#include "store/sqlite/schema.hpp"
#include "store/sqlite/stored_files.hpp"
#include "store/sqlite/tree/tree.hpp"
#include "store/sqlite/history/verify.hpp"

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
    // Having no receipt doesn't stop the restore; it adds a warning.
    if (!request.expected_receipt) return std::vector<std::string>{std::string(kMissingReceipt)};
    QL_TRY(std::string text, keys::read_file(*request.expected_receipt, quenlatch_protocol::from_errno(ENOENT, "").message()));
    const auto receipt = quenlatch_protocol::json::from_text<BackupReceipt>(text);
    if (!receipt) return fail(ProtocolError::invalid("invalid independently retained receipt"));
    // All five values must agree; a single difference makes the backup a differing one.
    const bool matches = receipt->workspace_id == manifest.workspace_id &&
                         receipt->head_revision == manifest.head_revision &&
                         receipt->head_hash == manifest.head_hash && receipt->tree_hash == manifest.tree_hash &&
                         receipt->catalog_watermark == manifest.catalog_watermark;
    if (matches) return std::vector<std::string>{};
    // Confirmation is asked for every difference, also when the backup is newer than the receipt.
    if (!request.confirm_older)
        return fail(ProtocolError::invalid(
            "backup is older or differs from expected receipt; inspect it or repeat restore with --confirm-older"));
    // A receipt at revision 12 makes a backup at 10 older; at equal revisions the catalog
    // watermark decides, 7 against 5 being older too. A backup at 12 against a receipt at 10, or
    // one where just a hash differs, gets the differing warning.
    const bool older = receipt->head_revision > manifest.head_revision ||
                       (receipt->head_revision == manifest.head_revision &&
                        receipt->catalog_watermark > manifest.catalog_watermark);
    return std::vector<std::string>{std::string(older ? kOlderState : kDifferingState)};
}

// Removes the directory this restore made unless it completed.
class CreatedDirectory {
public:
    explicit CreatedDirectory(fs::path path) : path_(std::move(path)) {}
    ~CreatedDirectory() {
        if (path_.empty()) return;
        // The overload with an error code keeps a failed removal from throwing out of a
        // destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Two copies would each remove the directory, one of them perhaps after keep() was called on
    // the other.
    CreatedDirectory(const CreatedDirectory&) = delete;
    CreatedDirectory& operator=(const CreatedDirectory&) = delete;
    void keep() { path_.clear(); }

private:
    fs::path path_;
};

// Turns errno into a failure, so it must be called before another call can change errno. It has no
// success case, which is why callers use it only after something failed.
Result<void> from_errno() { return fail(sqlite::io_error(std::error_code(errno, std::generic_category()))); }

struct Staging {
    fs::path directory;  // a hidden sibling of the destination, mode 0700, where the workspace is built
    fs::path made;       // the outermost directory made for it: removed on failure
    quenlatch_platform::FileDescriptor lock;  // held on the directory while this restore runs
};

// Used both to make and to find staging directories, so the two agree: for a destination named
// work it gives .work.restore- before the random digits.
std::string staging_prefix(const fs::path& destination) { return "." + destination.filename().string() + ".restore-"; }

// A staging directory, open and locked; none when it is missing or locked
// by a restore still running.
quenlatch_platform::FileDescriptor lock_staging(const fs::path& directory) {
    quenlatch_platform::FileDescriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Doesn't wait for the lock. The kernel drops it when the process holding it ends, however it
    // ends, so a lock that can be had means no restore is at work there.
    if (fd.valid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return quenlatch_platform::FileDescriptor();
    return fd;
}

// A restore killed before its end leaves its staging directory behind (a
// database without its keys); the next restore to the same destination
// removes what no running restore holds.
void remove_abandoned_staging(const fs::path& destination) {
    const std::string prefix = staging_prefix(destination);
    std::error_code error;
    for (fs::directory_iterator entry(destination.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // Removal is recursive, so the whole name has to fit: for work that is the 14 characters
        // of the prefix and exactly 16 lower-case hex digits, 30 in all. Other entries are left
        // alone.
        if (!name.starts_with(prefix) || name.size() != prefix.size() + 16 ||
            name.find_first_not_of("0123456789abcdef", prefix.size()) != std::string::npos)
            continue;
        // The lock stays held until the removal is over, as the descriptor lives to the end of
        // this round.
        const quenlatch_platform::FileDescriptor abandoned = lock_staging(entry->path());
        std::error_code ignored;
        if (abandoned.valid()) fs::remove_all(entry->path(), ignored);
    }
}

// The destination's missing parents are made too.
Result<Staging> create_staging(const fs::path& destination) {
    Staging staging;
    // Must run before the parents are created. With just /a present and the destination
    // /a/b/c/work, `made` becomes /a/b/c and then /a/b, so a failure later removes everything from
    // /a/b down.
    for (fs::path parent = destination.parent_path(); !parent.empty() && !fs::exists(parent);
         parent = parent.parent_path())
        staging.made = parent;
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error) return fail(sqlite::io_error(error));
    // Done before this restore makes its own directory, which would carry the same prefix.
    remove_abandoned_staging(destination);
    // Eight bytes become the 16 hex digits that remove_abandoned_staging looks for.
    std::array<std::uint8_t, 8> random{};
    if (auto filled = quenlatch_crypto::fill_random(random); !filled)
        return fail(ProtocolError::unavailable(filled.error()));
    staging.directory = destination.parent_path() / (staging_prefix(destination) + quenlatch_crypto::lower_hex(random));
    // mkdir fails when the name is already taken, where create_directories would accept an
    // existing directory, and it sets the narrow mode from the start.
    if (::mkdir(staging.directory.c_str(), 0700) != 0) QL_CHECK(from_errno());
    // All parents existed, so the staging directory itself is the outermost one to remove.
    if (staging.made.empty()) staging.made = staging.directory;
    staging.lock = lock_staging(staging.directory);
    return staging;
}

// An unnamed owner-only file inside `directory`, gone when closed.
Result<quenlatch_platform::FileDescriptor> scratch_file(const fs::path& directory) {
    const fs::path path = directory / "payload.scratch";
    quenlatch_platform::FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) QL_CHECK(from_errno());
    // Unlinked at once, so the decrypted payload has no name in the directory and its space is
    // given back when the descriptor closes, even if the process is killed.
    if (::unlink(path.c_str()) != 0) QL_CHECK(from_errno());
    return fd;
}

// With O_DIRECTORY in `flags` it syncs a directory, which is what makes the names created or
// renamed in it last through a crash.
Result<void> sync_file(const fs::path& path, int flags) {
    quenlatch_platform::FileDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (!fd.valid() || ::fsync(fd.get()) != 0) return from_errno();
    return {};
}

// The database is built without a journal or syncs: nobody sees it before it
// is complete, synchronised and moved into place, and a failure removes it.
Result<void> fill_database(const fs::path& directory, int plaintext_fd, const ExportManifest& manifest, bool resume) {
    const fs::path file = directory / sqlite::kDatabaseFileName;
    {
        QL_TRY(sqlite::Connection connection, sqlite::open_connection(file));
        // Set before the transaction begins, since SQLite doesn't change these settings inside
        // one.
        QL_CHECK(connection.execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"));
        QL_CHECK(connection.execute(sqlite::schema_statement()));
        QL_TRY(sqlite::Transaction transaction, sqlite::Transaction::begin(connection));
        {
            QL_TRY(sqlite::Statement statement,
                   connection.prepare("INSERT INTO workspace(singleton, id, head, head_hash, catalog, epoch, authority, "
                                      "key_provider) VALUES(1, ?1, ?2, ?3, ?4, 2, ?5, '0600-file')"));
            // `resume` decides the authority stored: local when it is set, remote otherwise.
            QL_CHECK(statement.bind_all(manifest.workspace_id, manifest.head_revision, manifest.head_hash,
                                        manifest.catalog_watermark, std::string(resume ? "local" : "remote")));
            QL_CHECK(statement.run());
        }
        const CarriedTable* filling = nullptr;
        std::optional<RowInserter> inserter;
        QL_CHECK(read_bundle(plaintext_fd, manifest,
                             [&](const CarriedTable& table, const ParsedRows& rows) -> Result<void> {
                                 // One prepared inserter serves batch after batch of the same
                                 // table and is replaced when another table comes. Tables are told
                                 // apart by address, so read_bundle has to pass the same
                                 // CarriedTable object for all batches of one table.
                                 if (filling != &table) {
                                     inserter.reset();
                                     auto prepared = RowInserter::prepare(connection, table);
                                     if (!prepared) return fail(std::move(prepared).error());
                                     inserter.emplace(std::move(*prepared));
                                     filling = &table;
                                 }
                                 return inserter->insert(rows);
                             }));
        // The inserter was prepared on this connection and is let go before the commit and before
        // the connection closes.
        inserter.reset();
        {
            // The current entries are derived from the history just loaded, with both ends of a
            // validity range included. At head 7, rows valid 3 to 7 or from 5 with no end are
            // taken; rows valid 3 to 6 or from 8 are not.
            QL_TRY(sqlite::Statement statement,
                   connection.prepare("INSERT INTO current_entries(path, node_id, version, node_version, kind, mode, "
                                      "length, content_id, file_version, symlink) SELECT path, node_id, version, "
                                      "node_version, kind, mode, length, content_id, file_version, symlink FROM entries "
                                      "WHERE valid_from <= ?1 AND (valid_to IS NULL OR valid_to >= ?1)"));
            QL_CHECK(statement.bind_all(manifest.head_revision));
            QL_CHECK(statement.run());
        }
        QL_TRY(const sqlite::VerifiedRevisionChain chain, sqlite::verify_revision_chain(connection));
        // Checked before the commit: rows that form a consistent chain but end in another head,
        // head hash or tree than the manifest's are refused.
        if (chain.head != manifest.head_revision || chain.head_hash != manifest.head_hash ||
            chain.tree_hash != manifest.tree_hash)
            return fail(ProtocolError::integrity(
                "reconstructed head does not match the authenticated backup manifest: revision " +
                std::to_string(chain.head) + ", hash " + chain.head_hash));
        QL_CHECK(transaction.commit());
        // Has to follow the commit, as the mode can't change to WAL inside a transaction. SQLite
        // records WAL in the file, so later connections find it already on.
        QL_CHECK(connection.execute("PRAGMA journal_mode = WAL;"));
    }
    return {};
}

// The workspace id becomes part of the file name here, so it must have passed check_workspace_id
// first.
Result<void> write_key_file(const fs::path& destination, const WorkspaceKeys& keys, const std::string& workspace_id) {
    const fs::path directory = destination / "keys";
    QL_CHECK(keys::secure_directory(directory));
    std::string record = keys.seal_key_record(keys::kFileProviderName);
    // The sealed record is wiped from memory on return, also when writing the file fails.
    quenlatch_crypto::WipeOnExit wipe(record);
    return keys::write_new_file(directory / (workspace_id + ".keys"), record);
}

// Every file of the newest 1000 revisions decrypted and checked: each stored
// version once, however many revisions hold it, several versions at a time
// (each on a connection of its own to `database`), their extents on every core.
Result<void> read_back(sqlite::Workspace& workspace, const fs::path& database) {
    QL_TRY(const auto revisions, workspace.revisions(1000));
    std::set<std::string> distinct;
    for (const auto& revision : revisions) {
        QL_TRY(const auto tree, sqlite::entries_at(workspace.connection(), revision.sequence));
        for (const auto& [path, entry] : tree) {
            if (entry.kind != quenlatch_protocol::EntryKind::File) continue;
            if (!entry.file_version) return fail(ProtocolError::integrity("file has no manifest"));
            // A file unchanged over many revisions has the same version in each, and the set keeps
            // it once.
            distinct.insert(*entry.file_version);
        }
    }
    const std::vector<std::string> versions(distinct.begin(), distinct.end());
    // hardware_concurrency may answer 0 when the count is unknown.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned jobs = static_cast<unsigned>(std::min<std::size_t>(versions.size(), cores));
    // Splits the cores between versions and the extents inside each: with 8 cores, 3 versions give
    // 3 jobs of 2 threads and 100 versions give 8 jobs of 1. With no versions `jobs` is 0, and the
    // inner max avoids dividing by it.
    const unsigned threads = std::max(1u, cores / std::max(jobs, 1u));
    std::vector<std::optional<sqlite::Connection>> connections(jobs);
    // Sized beforehand so that each version's result has a slot of its own and the jobs need no
    // lock to store them.
    std::vector<Result<void>> checked(versions.size());
    std::atomic<bool> failed{false};
    const auto check = [&](const std::string& version, unsigned job) -> Result<void> {
        // A job opens its connection at its first version and uses it again for the later ones.
        if (!connections[job]) {
            QL_TRY(sqlite::Connection connection, sqlite::open_connection(database, sqlite::OpenMode::ExistingOnly));
            connections[job].emplace(std::move(connection));
        }
        QL_TRY(const auto manifest, sqlite::stored_manifest(*connections[job], version));
        local_blob::LocalBlobStore blobs(*connections[job], workspace.keys());
        return quenlatch_crypto::envelope::verify(
            manifest, workspace.keys(), [&](std::string_view id) { return blobs.stored(id); }, threads,
            [&](quenlatch_protocol::Bytes stored) { return blobs.open(stored); });
    };
    quenlatch_crypto::envelope::parallel_for(versions.size(), jobs, [&](std::size_t i, unsigned job) {
        // After a failure the versions not yet started are skipped. Their slots keep the default
        // success, so the loop below still returns a real failure.
        if (failed) return;
        checked[i] = check(versions[i], job);
        if (!checked[i]) failed = true;
    });
    for (Result<void>& result : checked) QL_CHECK(std::move(result));
    return {};
}

}  // namespace

Result<std::pair<RestoreResult, std::uint64_t>> restore_with_hydrator(const RestoreRequest& request,
                                                                      const Hydrator& hydrator) {
    struct stat existing {};
    // lstat doesn't follow links, so a symbolic link at the destination counts as existing even
    // when it points nowhere.
    if (::lstat(request.destination.c_str(), &existing) == 0)
        return fail(ProtocolError::invalid(
            "restore destination must not exist; refusing to merge into a live workspace"));
    // The header and the payload are both read through this one descriptor, so they come from the
    // same file even if the path is replaced meanwhile.
    quenlatch_platform::FileDescriptor bundle(::open(request.bundle.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!bundle.valid()) {
        if (errno == ENOENT)
            return fail(ProtocolError::not_found(quenlatch_protocol::from_errno(ENOENT, "").message()));
        return fail(quenlatch_platform::errno_error(errno));
    }
    QL_TRY(const ContainerFile container, read_container(bundle.get()));
    const ExportManifest& manifest = container.header.manifest;
    QL_TRY(const WorkspaceKeys keys,
           keys::recover_workspace_keys(container.header.key_envelope, request.recovery_credential));
    // The id later names the key file, so one unfit for that is refused before anything is
    // written.
    if (!keys::check_workspace_id(manifest.workspace_id))
        return fail(ProtocolError::integrity("backup names an unusable workspace id"));
    QL_TRY(std::vector<std::string> warnings, compare_with_receipt(request, manifest));

    // `made` is declared before `created` and so destroyed after it: on failure the directory is
    // removed while its lock is still held, and another restore can't take it for abandoned in
    // between.
    QL_TRY(const Staging made, create_staging(request.destination));
    CreatedDirectory created(made.made);
    const fs::path& staging = made.directory;
    QL_CHECK(keys::secure_directory(staging));
    {
        // The scratch file's descriptor ends with this block, so the decrypted payload is gone
        // once the database has been filled.
        QL_TRY(const auto plaintext,
               decrypt_payload(bundle.get(), container, keys, [&] { return scratch_file(staging); }));
        QL_CHECK(fill_database(staging, plaintext.get(), manifest, request.resume));
    }
    // The database reaches the disk while it is reopened and read back.
    const fs::path database = staging / sqlite::kDatabaseFileName;
    // The thread writes `synced`, so it may be read only after join(). On an early return the
    // jthread, declared later, joins first, before `synced` goes and before the directory is
    // removed.
    Result<void> synced;
    std::jthread syncing([&] { synced = sync_file(database, O_RDONLY); });
    std::uint64_t count = 0;
    quenlatch_protocol::WorkspaceStatus status;
    {
        // The keys are passed from memory because the staging directory has no key file yet.
        QL_TRY(sqlite::Workspace workspace, sqlite::Workspace::open_with_keys(staging, WorkspaceKeys(keys.kek(), keys.digest_key())));
        QL_TRY(status, workspace.status());
        if (status.head_hash != manifest.head_hash || status.tree_hash != manifest.tree_hash ||
            status.catalog_watermark != manifest.catalog_watermark)
            return fail(ProtocolError::integrity("restored head/catalog does not match backup"));
        // Runs before read_back, so what the hydrator changes in the workspace is covered by that
        // check too.
        QL_TRY(count, hydrator(workspace));
        QL_CHECK(read_back(workspace, database));
    }
    syncing.join();
    QL_CHECK(synced);
    // Last: until now a staging directory left by a killed restore holds nothing that opens.
    QL_CHECK(write_key_file(staging, keys, manifest.workspace_id));
    // Puts the names inside the staging directory on disk before the rename, so that the
    // destination can't appear after a crash without its database.
    QL_CHECK(sync_file(staging, O_RDONLY | O_DIRECTORY));
    // The destination was checked long before this point. RENAME_NOREPLACE makes the kernel check
    // again in the same step, where a plain rename would replace an empty directory. Staging is a
    // sibling, which keeps the move inside one parent directory.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, request.destination.c_str(), RENAME_NOREPLACE) != 0)
        QL_CHECK(from_errno());
    // Follows the rename at once: `created` may hold a parent of the destination, and removing
    // that would take the finished workspace with it.
    created.keep();
    // Makes the rename itself durable. An error here is reported, but the restored workspace stays
    // in place.
    QL_CHECK(sync_file(request.destination.parent_path(), O_RDONLY | O_DIRECTORY));
    // The status was read while the workspace was in staging, so its root is set to the final
    // path.
    status.root = request.destination.string();
    return std::pair{RestoreResult{std::move(status), std::move(warnings)}, count};
}

Result<RestoreResult> restore(const RestoreRequest& request) {
    // A plain restore adds nothing of its own, so the hydrator answers 0 and the count is dropped.
    QL_TRY(auto restored, restore_with_hydrator(request, [](sqlite::Workspace&) -> Result<std::uint64_t> {
               return std::uint64_t{0};
           }));
    return std::move(restored.first);
}

}  // namespace quenlatch_store::backup
