// The Workspace's operations on a synchronized directory: making one,
// releasing it, committing its edits and refreshing it to a newer head.

#include <cerrno>
#include <system_error>

#include <sys/stat.h>

#include "core/planner/checks.hpp"
#include "protocol/utf8.hpp"
#include "store/checkout/write_checkout.hpp"
#include "store/errors.hpp"
#include "store/mount/marker.hpp"
#include "store/mount/plaintext_files.hpp"
#include "store/mount/synchronized_directory.hpp"
#include "store/checkout/checkout.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/tree/tree.hpp"

namespace quenlatch_store::sqlite {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::MountStatus;
using quenlatch_protocol::ProtocolError;

namespace {

// Shared by a fresh mount and by take_up, which appends the sync error to it when the folder's
// edits could not be committed.
constexpr std::string_view kMountedMessage =
    "Plaintext workspace is synchronized. No native mount is active: mount --native serves it through FUSE and "
    "loopback NFS.";

bool marker_present(const fs::path& directory) {
    struct stat status {};
    // Any failure of stat counts as no marker, and an entry of any kind counts as one;
    // refresh_unchanged_directory is stricter and wants a regular file.
    return ::stat((directory / mount::kMountMarker).c_str(), &status) == 0;
}

MountStatus synchronized_status(const fs::path& directory, std::string mode, std::uint64_t revision,
                                std::string_view message) {
    return {quenlatch_protocol::utf8::lossy(directory.native()), std::move(mode), false, true, revision,
            std::string(message)};
}

// Judged from the path's spelling alone, without asking the filesystem: "/" has no component but
// the root and counts, as does an empty path, while "/srv/work" is ruled out at "srv".
bool is_root(const fs::path& path) {
    if (path.empty()) return true;
    for (const auto& component : path)
        if (component != "/" && !component.empty()) return false;
    return true;
}

// Each use of a marker for mounting, syncing or refreshing passes through here first, so a folder
// of another workspace is turned down before its marker is rewritten or its files are touched.
Result<mount::MountRegistry> registry_of(const Workspace& workspace, const fs::path& directory) {
    QL_TRY(auto registry, mount::read_mount_registry(directory));
    if (registry.workspace_id != workspace.id())
        return fail(ProtocolError::permission("directory belongs to another workspace"));
    return registry;
}

// A folder mounted again commits as the actor its mount names now. Its
// commit failing (a full disk) does not keep it from being mounted: what it
// holds is committed once that passes.
Result<MountStatus> take_up(Workspace& workspace, const fs::path& directory, mount::MountRegistry registry,
                            std::string_view actor) {
    registry.actor = std::string(actor);
    // Must come before the sync: sync_workspace reads the registry from disk again, so an actor or
    // revision set only in this copy would not reach it. For a detached folder this also puts the
    // marker back.
    QL_CHECK(mount::write_mount_registry(directory, registry));
    auto synced = workspace.sync_workspace(directory, Grant::local_owner());
    if (synced) return synced;
    // The failed sync is answered as a successful mount, with the revision the registry had before
    // the sync and the error in the message. The marker written above stays.
    return synchronized_status(directory, "synchronized-directory", registry.revision,
                               std::string(kMountedMessage) + " Its edits are not committed yet: " +
                                   synced.error().to_string());
}

}  // namespace

Result<MountStatus> Workspace::mount_workspace(const fs::path& destination, std::string_view actor) {
    if (is_root(destination))
        return fail(ProtocolError::invalid("workspace directory must be a user-owned non-root directory"));
    QL_CHECK(quenlatch_core::planner::check_actor(actor));
    // A marker takes precedence over a detached base, and only a folder with neither gets a
    // checkout.
    if (marker_present(destination)) {
        QL_TRY(auto registry, registry_of(*this, destination));
        return take_up(*this, destination, std::move(registry), actor);
    }

    mount::MountRegistry registry;
    registry.workspace_id = id_;
    registry.actor = std::string(actor);
    // A folder detached earlier is taken up again from the revision it reflects.
    QL_TRY(const auto detached, mount::detached_checkout_base(destination, id_));
    if (detached) {
        // The recorded revision has to be the one the files came from. With a folder detached at 7
        // and a head of 12, recording 12 would claim changes the folder never received.
        registry.revision = *detached;
        return take_up(*this, destination, std::move(registry), actor);
    }
    QL_TRY(const std::uint64_t head, checkout(*this, destination, std::nullopt, actor));
    registry.revision = head;
    // Written only once the checkout has succeeded, with the revision it returned, so a failed
    // checkout returns before this function marks the folder as synchronized.
    QL_CHECK(mount::write_mount_registry(destination, registry));
    return synchronized_status(destination, "synchronized-directory", head, kMountedMessage);
}

// Gives up only the marker; the plaintext files stay. Without a marker there is nothing to do and
// it succeeds, so it can be repeated. A marker whose registry cannot be read does not stop the
// removal, since only one read successfully can name another workspace.
Result<void> Workspace::unmount_workspace(const fs::path& destination) {
    if (!marker_present(destination)) return {};
    // Another workspace's folder keeps its marker: that workspace still commits it.
    if (const auto registry = mount::read_mount_registry(destination); registry && registry->workspace_id != id_)
        return fail(ProtocolError::permission("directory belongs to another workspace"));
    std::error_code error;
    // A marker that vanished since the check is no error here: remove reports false and leaves the
    // error code clear.
    fs::remove(destination / mount::kMountMarker, error);
    if (error) return fail(io_error(error));
    return {};
}

Result<MountStatus> Workspace::sync_workspace(const fs::path& directory, const Grant& grant,
                                              const CopyChanges& changes) {
    QL_TRY(auto registry, registry_of(*this, directory));
    return mount::sync_folder(*this, directory, std::move(registry), grant, changes);
}

Result<void> Workspace::refresh_unchanged_directory(const fs::path& directory, std::uint64_t previous,
                                                    std::uint64_t next) {
    struct stat status {};
    // A folder that is no longer mounted is skipped quietly, whereas sync_workspace reports a
    // registry it cannot read.
    if (::stat((directory / mount::kMountMarker).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    QL_TRY(auto registry, registry_of(*this, directory));
    // The older of the two is the base, because only paths that differ between base and `next` are
    // looked at. With previous 9 and a registry at 7, starting from 9 would miss what changed in 8
    // and 9.
    registry.revision = std::min(previous, registry.revision);
    // No scan was made, so no path is exempt by one; edits are recognised by comparing what each
    // file holds with the old tree.
    return mount::refresh_folder(*this, directory, std::move(registry), next, {});
}

}  // namespace quenlatch_store::sqlite
