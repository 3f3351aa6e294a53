// The Workspace's operations on a synchronized directory: making one,
// releasing it, committing its edits and refreshing it to a newer head.

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

#include "protocol/utf8.hpp"
#include "store/checkout/write_checkout.hpp"
#include "store/errors.hpp"
#include "store/mount/marker.hpp"
#include "store/mount/plaintext_files.hpp"
#include "store/mount/synchronized_directory.hpp"
#include "store/sqlite/checkout.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/tree.hpp"

namespace quenlatch_store::sqlite {

namespace fs = std::filesystem;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::fail;
using quenlatch_protocol::MountStatus;
using quenlatch_protocol::ProtocolError;

namespace {

constexpr std::string_view kMountedMessage =
    "Plaintext workspace is synchronized. No native mount is active: mount --native serves it through FUSE and "
    "loopback NFS.";
constexpr std::string_view kSyncedMessage =
    "Local edits committed and directory refreshed. This is a synchronized plaintext directory, not a kernel mount.";

bool marker_present(const fs::path& directory) {
    struct stat status {};
    return ::stat((directory / mount::kMountMarker).c_str(), &status) == 0;
}

MountStatus synchronized_status(const fs::path& directory, std::string mode, std::uint64_t revision,
                                std::string_view message) {
    return {quenlatch_protocol::utf8::lossy(directory.native()), std::move(mode), false, true, revision,
            std::string(message)};
}

bool is_root(const fs::path& path) {
    if (path.empty()) return true;
    for (const auto& component : path)
        if (component != "/" && !component.empty()) return false;
    return true;
}

Result<mount::MountRegistry> registry_of(const Workspace& workspace, const fs::path& directory) {
    QL_TRY(auto registry, mount::read_mount_registry(directory));
    if (registry.workspace_id != workspace.id())
        return fail(ProtocolError::permission("directory belongs to another workspace"));
    return registry;
}

}  // namespace

Result<MountStatus> Workspace::mount_workspace(const fs::path& destination, std::string_view actor) {
    if (is_root(destination))
        return fail(ProtocolError::invalid("workspace directory must be a user-owned non-root directory"));
    if (marker_present(destination)) return sync_workspace(destination, Grant::owner("local-owner"));

    QL_TRY(const std::uint64_t head, checkout(*this, destination, std::nullopt, actor));
    QL_CHECK(mount::write_mount_registry(destination, {id_, head, std::string(actor)}));
    return synchronized_status(destination, "synchronized-directory", head, kMountedMessage);
}

Result<void> Workspace::unmount_workspace(const fs::path& destination) {
    if (!marker_present(destination)) return {};
    std::error_code error;
    fs::remove(destination / mount::kMountMarker, error);
    if (error) return fail(io_error(error));
    return {};
}

Result<MountStatus> Workspace::sync_workspace(const fs::path& directory, const Grant& grant) {
    QL_TRY(const auto registry, registry_of(*this, directory));
    QL_CHECK(mount::set_checkout_base(directory, registry.revision));
    QL_TRY(CommitRequest request, collect_checkout(directory));
    const mount::ScannedChanges scanned(request.operations);
    if (!request.operations.empty()) {
        request.actor.actor = registry.actor;
        for (auto& batch : mount::commit_batches(std::move(request.operations))) {
            CommitRequest part = request;
            QL_TRY(part.operation_id, random_uuid());
            part.operations = std::move(batch);
            QL_TRY(const auto receipt, commit(std::move(part), grant));
            if (const auto* held = std::get_if<quenlatch_protocol::outcome::Conflict>(&receipt.outcome)) {
                return synchronized_status(directory, "conflict", held->conflict.comparison_head,
                                           "Local edits preserved as conflict " + held->conflict.conflict_id +
                                               ". Resolve deliberately before remote refresh.");
            }
        }
    }
    QL_TRY(const auto status, this->status());
    const std::uint64_t head = status.head_revision;
    QL_CHECK(mount::refresh_folder(*this, directory, registry, head, scanned));
    return synchronized_status(directory, "synchronized-directory", head, kSyncedMessage);
}

Result<void> Workspace::refresh_unchanged_directory(const fs::path& directory, std::uint64_t previous,
                                                    std::uint64_t next) {
    struct stat status {};
    if (::stat((directory / mount::kMountMarker).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    QL_TRY(auto registry, registry_of(*this, directory));
    registry.revision = std::min(previous, registry.revision);
    return mount::refresh_folder(*this, directory, std::move(registry), next, {});
}

}  // namespace quenlatch_store::sqlite
