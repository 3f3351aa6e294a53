/*
 * Forks a box by copying its workspace into a staging folder and publishing that as a new box with
 * its own slug and mount path. The database goes through online_backup, which tolerates a source
 * in use, and copy_dir_filtered brings the remaining files. Settings come from the source's
 * registry entry and then from the copied manifest. Publishing and registration are the same steps
 * that box creation uses.
 */
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>
#include <thread>

#include "boxes/catalogue.hpp"
#include "boxes/copy_workspace.hpp"
#include "boxes/registry.hpp"
#include "boxes/staging.hpp"
#include "crypto/keys/key_provider.hpp"
#include "store/errors.hpp"

namespace quenlatch_store::boxes {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// Names directly inside a workspace directory that a copy leaves out: the
// database (copied by the backup), a running daemon's files, mounts, and the
// source's object-store and hosted connections.
constexpr std::array<std::string_view, 13> kTopLevelSkips{
    "workspace.sqlite",   "workspace.sqlite-wal", "workspace.sqlite-shm",  "workspace.sqlite-journal",
    "daemon.lock",        "daemon.log",           "daemon.sock",           "mounts",
    "r2.json",            "r2-credentials.json",  "hosted-drive.json",     "hosted-sync-state.json",
    "offline-commits.json"};

// The name list counts only at the top, so a nested folder called "mounts" is copied. Socket files
// and names containing ".tmp-" are left out at every depth.
bool skipped(std::string_view name, bool top) {
    if (top && std::ranges::find(kTopLevelSkips, name) != kTopLevelSkips.end()) return true;
    return (name.size() > 4 && name.ends_with(".sock")) || name.find(".tmp-") != std::string_view::npos;
}

// SQLite leaves the handle null when it can't allocate one, so there is no connection to ask for a
// message. Call this before the connection is closed.
ProtocolError sqlite_failure(sqlite3* connection) {
    return ProtocolError::internal(connection ? sqlite3_errmsg(connection) : "out of memory");
}

// Forces a file's contents to stable storage. A read-only descriptor is enough for fsync.
Result<void> flush_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(sqlite::io_error(std::error_code(errno, std::generic_category())));
    int synced = 0;
    // A signal can interrupt fsync; only that case is tried again.
    while ((synced = ::fsync(fd)) != 0 && errno == EINTR) {
    }
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (synced != 0) return fail(sqlite::io_error(std::error_code(error, std::generic_category())));
    return {};
}

}  // namespace

Result<void> online_backup(const fs::path& source, const fs::path& destination) {
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    // Every exit after this point goes through here, so both handles are closed. Closing a null
    // handle does nothing, which covers a failure before the second open. The error argument is
    // built before the call, while its connection is still open.
    const auto finish = [&](Result<void> result) {
        sqlite3_close(from);
        sqlite3_close(to);
        return result;
    };
    // A failed open can still hand back a handle that carries the error and needs closing.
    if (sqlite3_open_v2(source.c_str(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return finish(fail(sqlite_failure(from)));
    // Waits up to five seconds for a lock held by a writer before a call reports busy.
    sqlite3_busy_timeout(from, 5000);
    if (sqlite3_open_v2(destination.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return finish(fail(sqlite_failure(to)));
    // The copy is a staged file no one else opens: no journal while it is
    // written, one flush to stable storage once it is whole.
    if (sqlite3_exec(to, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) != SQLITE_OK)
        return finish(fail(sqlite_failure(to)));
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    // The backup API records its errors on the destination connection, hence `to` here and after
    // the loop.
    if (backup == nullptr) return finish(fail(sqlite_failure(to)));
    // OK means pages remain, DONE ends the loop, busy and locked are tried again, and other codes
    // are failures. A database of 1000 pages takes four steps: three of 256 that return OK, then
    // 232 with DONE.
    int step = SQLITE_OK;
    // 256 pages at a time with a short pause, so the source's writers get their turn.
    while ((step = sqlite3_backup_step(backup, 256)) == SQLITE_OK || step == SQLITE_BUSY || step == SQLITE_LOCKED)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The backup must be finished before the connections close, as SQLite refuses to close one
    // with a backup still open.
    sqlite3_backup_finish(backup);
    if (step != SQLITE_DONE) return finish(fail(sqlite_failure(to)));
    QL_CHECK(finish({}));
    (void)::chmod(destination.c_str(), 0600);
    // Runs after the destination is closed, because synchronous=OFF left its pages without a
    // flush.
    return flush_file(destination);
}

// Expects `destination` to exist already. The first error ends the walk and leaves what was copied
// so far; in a fork that is inside the staging folder.
Result<void> copy_dir_filtered(const fs::path& source, const fs::path& destination, bool top) {
    std::error_code error;
    fs::directory_iterator listing(source, error);
    if (error) return fail(sqlite::io_error(error));
    for (const auto& entry : listing) {
        const std::string name = entry.path().filename().string();
        if (skipped(name, top)) continue;
        // Does not follow links, so a link is neither a directory nor a regular file below and is
        // dropped, as are sockets and devices.
        const fs::file_status status = entry.symlink_status(error);
        if (error) return fail(sqlite::io_error(error));
        const fs::path target = destination / name;
        if (fs::is_directory(status)) {
            fs::create_directories(target, error);
            if (error) return fail(sqlite::io_error(error));
            fs::permissions(target, status.permissions(), error);
            // Passes false, so the top-level name list no longer applies further down.
            QL_CHECK(copy_dir_filtered(entry.path(), target, false));
        } else if (fs::is_regular_file(status)) {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, error);
            if (error) return fail(sqlite::io_error(error));
            fs::permissions(target, status.permissions(), error);
        }
        // An error still set here comes from setting permissions. It is dropped, so a mode that
        // can't be applied does not stop the copy.
        error.clear();
    }
    return {};
}

Result<BoxStatus> BoxRegistry::fork_with_bin(std::string_view source_key, std::string_view new_name,
                                             const std::optional<std::string>& description, bool activate,
                                             const std::optional<fs::path>& program_path) {
    QL_TRY(const std::string name, checked_box_name(new_name));
    // A copy of the entry, so it stays valid when register_box appends to boxes_.
    QL_TRY(const BoxEntry source, find(source_key));
    const fs::path source_workspace(source.workspace_path);
    struct stat database {};
    // Checked before staging so that a box whose database was never created gives a clear
    // not-found error.
    if (::stat((source_workspace / "workspace.sqlite").c_str(), &database) != 0 || !S_ISREG(database.st_mode))
        return fail(ProtocolError::not_found("source box '" + source.id + "' has no initialized workspace at " +
                                             source.workspace_path));
    const std::string slug = unique_slug(name);
    const fs::path mount = unique_mount_path(slug);

    QL_TRY(StagingFolder staging, StagingFolder::make(boxes_root()));
    const fs::path staged_workspace = staging.path() / "workspace";
    // The directory must exist before the backup opens its destination file inside it.
    QL_CHECK(quenlatch_crypto::keys::secure_directory(staged_workspace));
    QL_CHECK(online_backup(source_workspace / "workspace.sqlite", staged_workspace / "workspace.sqlite"));
    // The plain copy overwrites existing targets, but it skips workspace.sqlite and its side files
    // at the top, so the backup just made is kept.
    QL_CHECK(copy_dir_filtered(source_workspace, staged_workspace, true));

    const auto copied = box_templates::load_box_manifest(staged_workspace);
    // A manifest that is absent and one that fails to load are treated alike: the fork goes on
    // with the source entry's values.
    const std::optional<BoxManifest> manifest = copied ? *copied : std::nullopt;
    const std::vector<std::string> cli_tools =
        manifest ? manifest->cli_tools : source.cli_tools.value_or(std::vector<std::string>{});
    QL_TRY(BoxEntry entry, publish_box(staging, slug, name, mount, cli_tools, program_path));
    entry.default_profile = source.default_profile;
    entry.template_id = source.template_id;
    entry.template_name = source.template_name;
    entry.mcp_tools = source.mcp_tools;
    entry.cli_tools = source.cli_tools;
    entry.starter_files_seeded = source.starter_files_seeded;
    // Three cases: no description gives "Forked from" and the source's name, an empty one leaves
    // the field unset, and other text is stored as given.
    if (description) {
        if (!description->empty()) entry.description = *description;
    } else {
        entry.description = "Forked from " + source.name;
    }
    // Comes after the fields taken from the source entry, so what it copies from the manifest
    // takes precedence.
    if (manifest) copy_manifest_into(entry, *manifest);
    return register_box(std::move(entry), activate);
}

}  // namespace quenlatch_store::boxes
