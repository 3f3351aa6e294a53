/*
 * Restores the bucket's current snapshot into a new directory. The container is fetched, matched
 * against the workspace id and written to a temporary file, because the backup restore takes its
 * bundle as a path. That restore then calls back into hydrate_blobs_with_client(), which downloads
 * the blobs the half-built workspace lacks. restore_snapshot() differs only in building the client
 * and taking the id from an existing workspace.
 */
#include "store/cloud/restore_snapshot.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "crypto/sealed.hpp"
#include "crypto/secure.hpp"
#include "protocol/json/codec.hpp"
#include "store/cloud/blob_identity.hpp"
#include "store/cloud/parallel.hpp"
#include "store/cloud/r2_settings.hpp"
#include "store/cloud/snapshot.hpp"
#include "store/cloud/snapshot_key.hpp"
#include "store/local_blob/blob_store.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::cloud {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;
namespace fs = std::filesystem;

namespace {

ProtocolError system_error(int code) {
    return quenlatch_protocol::from_errno(code, "");
}

// A file or directory removed when the value goes away, unless released.
class Removed {
public:
    explicit Removed(fs::path path) : path_(std::move(path)) {}
    ~Removed() {
        std::error_code ignored;
        // An empty path, as release() leaves it, removes nothing. File system errors are dropped,
        // since a destructor has nobody to report them to.
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    Removed(const Removed&) = delete;
    Removed& operator=(const Removed&) = delete;
    void release() { path_.clear(); }

private:
    fs::path path_;
};

// The export in a new file of the system's temporary directory.
Result<fs::path> write_temporary_export(const backup::EncryptedExport& container) {
    std::error_code error;
    std::string name = (fs::temp_directory_path(error) / ".tmpXXXXXX").string();
    // Tested before the name is used, as a failed lookup leaves no usable directory in it.
    if (error) return fail(system_error(error.value()));
    // mkstemp creates the file and replaces the six X characters in place, so the string must be
    // writable and holds the real path only after this call.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return fail(system_error(errno));
    const std::string text = quenlatch_protocol::json::to_compact(container);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        // An interrupted call wrote nothing, so the same range is tried again. A short write
        // advances instead: after 60 of 100 bytes, the next pass offers the remaining 40.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first, because close and unlink may overwrite errno.
            const int code = errno;
            ::close(fd);
            ::unlink(name.c_str());
            return fail(system_error(code));
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return fs::path(name);
}

Result<SnapshotSalt> salt_of(const backup::ExportManifest& manifest) {
    if (!manifest.snapshot_salt) return fail(ProtocolError::integrity("encrypted cloud snapshot has no key salt"));
    auto bytes = quenlatch_crypto::decode(*manifest.snapshot_salt);
    SnapshotSalt salt{};
    // The exact length matters: the copy below has no bound of its own and must fill the whole
    // array.
    if (!bytes || bytes->size() != salt.size())
        return fail(ProtocolError::integrity("encrypted cloud snapshot has an invalid key salt"));
    std::copy(bytes->begin(), bytes->end(), salt.begin());
    return salt;
}

}  // namespace

Result<std::uint64_t> hydrate_blobs_with_client(const R2Client& client, sqlite::Workspace& workspace) {
    QL_TRY(const auto missing, workspace.missing_blob_ids());
    local_blob::LocalBlobStore store(workspace.connection(), workspace.keys());
    std::uint64_t stored = 0;
    // Batches keep the bodies held in memory to one batch. With a limit of 8, for example, 20
    // missing blobs are fetched as 8, 8 and 4.
    for (std::size_t start = 0; start < missing.size(); start += kRequestsInFlight) {
        const std::size_t count = std::min(kRequestsInFlight, missing.size() - start);
        std::vector<std::string> bodies(count);
        QL_CHECK(for_each_parallel(count, kRequestsInFlight, [&](std::size_t index) -> Result<void> {
            // Each task writes only its own slot of a vector sized beforehand, so the tasks need
            // no lock.
            QL_TRY(bodies[index], get_verified_blob(client, workspace.keys(), missing[start + index]));
            return {};
        }));
        // Storing starts once the whole batch has arrived, and in this loop rather than in the
        // tasks, so downloads do not touch the database connection.
        for (std::size_t index = 0; index < count; ++index) {
            QL_TRY(const bool created,
                   store.create_if_absent(missing[start + index], quenlatch_crypto::bytes_of(bodies[index])));
            if (created) ++stored;
        }
    }
    return stored;
}

Result<SnapshotRestore> restore_snapshot_with_client(const R2Client& client, std::string_view workspace_id,
                                                     const fs::path& destination, std::string_view credential,
                                                     bool resume) {
    QL_TRY(auto current, client.snapshot());
    if (!current) return fail(ProtocolError::not_found("no encrypted cloud snapshot exists for this workspace"));
    QL_CHECK(require_same_workspace(current->container.manifest, workspace_id));
    struct stat existing {};
    // lstat does not follow links, so even a dangling link at the destination counts as existing.
    if (::lstat(destination.c_str(), &existing) == 0)
        return fail(ProtocolError::invalid(
            "restore destination must not exist; refusing to merge into a live workspace"));
    QL_TRY(const SnapshotSalt salt, salt_of(current->container.manifest));
    QL_TRY(const fs::path export_file, write_temporary_export(current->container));
    // From here on each return, failed or not, deletes the temporary export. Before this point
    // write_temporary_export() removes it itself when a write fails.
    Removed remove_export(export_file);
    QL_TRY(auto recovery_text, snapshot_recovery_text(credential, salt));
    // The workspace is built aside and moved into place by the restore itself.
    backup::RestoreRequest request{.destination = destination,
                                   .bundle = export_file,
                                   .recovery_credential = std::string(recovery_text.view()),
                                   .resume = resume};
    // Declared after the request and so destroyed before it, while the credential string still
    // exists to be wiped.
    quenlatch_crypto::WipeOnExit wipe(request.recovery_credential);
    QL_TRY(auto restored, backup::restore_with_hydrator(request, [&](sqlite::Workspace& restoring) {
               return hydrate_blobs_with_client(client, restoring);
           }));
    return SnapshotRestore{std::move(restored.first), restored.second};
}

Result<SnapshotRestore> restore_snapshot(const sqlite::Workspace& workspace, quenlatch_platform::SecretStore* keyring,
                                         const fs::path& destination, std::string_view credential, bool resume) {
    QL_TRY(const R2Client client, client_from_workspace(workspace, keyring));
    return restore_snapshot_with_client(client, workspace.id(), destination, credential, resume);
}

}  // namespace quenlatch_store::cloud
