#include "daemon/nfs/mount_table.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/file_systems.hpp"

namespace quenlatch_daemon::nfs {

namespace fs = std::filesystem;

namespace {

// The path as the table would name it, without looking at the path itself.
std::string looked_up(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == ".." || !path.has_parent_path()) return path.native();
    char* parent = ::realpath(path.parent_path().c_str(), nullptr);
    if (parent == nullptr) return path.native();
    std::string resolved = parent;
    std::free(parent);
    if (resolved.empty() || resolved.back() != '/') resolved += '/';
    return resolved + name.native();
}

bool any_own(const std::vector<quenlatch_platform::MountedFileSystem>& mounts, const fs::path& path, uid_t uid) {
    const std::string wanted = looked_up(path);
    return std::ranges::any_of(mounts, [&](const quenlatch_platform::MountedFileSystem& mounted) {
        return mounted.mount_point == wanted && mounted.type == kMountType && mounted.source == kMountSource &&
               mounted.owner == uid;
    });
}

}  // namespace

bool lists_own_loopback_nfs_mount(std::string_view mountinfo, const fs::path& path, uid_t uid) {
    return any_own(quenlatch_platform::parse_mountinfo(mountinfo), path, uid);
}

bool is_own_loopback_nfs_mount(const fs::path& path) {
    const auto mounts = quenlatch_platform::mounted_file_systems();
    return mounts && any_own(*mounts, path, ::getuid());
}

}  // namespace quenlatch_daemon::nfs
