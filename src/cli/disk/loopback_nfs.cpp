// Whether a folder is this user's mount of a loopback NFS export. The kernel
// here has no NFS client: the mount helper serves the export through FUSE
// (type "fuse" or "fuse.<name>") and names it by its "127.0.0.1:" source,
// and FUSE records the mounting user; a kernel "nfs" mount counts as well.

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

#include "cli/disk/disk_information.hpp"
#include "platform/file_systems.hpp"

namespace olto_drive {

namespace fs = std::filesystem;

namespace {

// The parent resolved as realpath does, the last name kept as written.
fs::path resolved(const fs::path& path) {
    const fs::path name = path.filename();
    if (!path.has_parent_path() || name.empty() || name == "." || name == "..") return path;
    char real[PATH_MAX];
    if (::realpath(path.parent_path().c_str(), real) == nullptr) return path;
    return fs::path(real) / name;
}

bool is_nfs_type(std::string_view type) { return type == "nfs" || type == "fuse" || type.starts_with("fuse."); }

}  // namespace

bool is_loopback_nfs_mount(const quenlatch_platform::MountedFileSystem& mounted, const fs::path& mount_point,
                           uid_t user) {
    constexpr std::string_view kLoopback = "127.0.0.1:";
    return mounted.mount_point == mount_point.native() && is_nfs_type(mounted.type) && mounted.source.size() >= 10 &&
           mounted.source.starts_with(kLoopback) && mounted.owner == user;
}

bool is_loopback_nfs(const fs::path& path) {
    const auto mounts = quenlatch_platform::mounted_file_systems();
    if (!mounts) return false;
    const fs::path target = resolved(path);
    for (const auto& mounted : *mounts) {
        if (is_loopback_nfs_mount(mounted, target, ::getuid())) return true;
    }
    return false;
}

}  // namespace olto_drive
