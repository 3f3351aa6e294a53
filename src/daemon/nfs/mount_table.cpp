#include "daemon/nfs/mount_table.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

bool is_own(const quenlatch_platform::MountedFileSystem& mounted, uid_t uid) {
    return mounted.type == kMountType && mounted.source == kMountSource && mounted.owner == uid;
}

bool any_own(const std::vector<quenlatch_platform::MountedFileSystem>& mounts, const fs::path& path, uid_t uid) {
    const std::string wanted = looked_up(path);
    return std::ranges::any_of(mounts, [&](const quenlatch_platform::MountedFileSystem& mounted) {
        return mounted.mount_point == wanted && is_own(mounted, uid);
    });
}

// The folder opens, its first entry (if any) reads, and both come from `device`.
bool lists_from(const fs::path& path, dev_t device) {
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return false;
    struct stat opened {};
    bool answers = ::fstat(::dirfd(directory), &opened) == 0 && opened.st_dev == device;
    if (answers) {
        errno = 0;
        answers = ::readdir(directory) != nullptr || errno == 0;
    }
    ::closedir(directory);
    return answers;
}

}  // namespace

bool lists_own_loopback_nfs_mount(std::string_view mountinfo, const fs::path& path, uid_t uid) {
    return any_own(quenlatch_platform::parse_mountinfo(mountinfo), path, uid);
}

bool is_own_loopback_nfs_mount(const fs::path& path) {
    const auto mounts = quenlatch_platform::mounted_file_systems();
    return mounts && any_own(*mounts, path, ::getuid());
}

OwnMount own_loopback_mount(const fs::path& path) {
    const auto mounts = quenlatch_platform::mounted_file_systems();
    if (!mounts) return OwnMount::none;
    const std::string wanted = looked_up(path);
    // Of mounts stacked at one folder, the last one listed is the one it shows.
    const quenlatch_platform::MountedFileSystem* top = nullptr;
    for (const auto& mounted : *mounts)
        if (mounted.mount_point == wanted) top = &mounted;
    if (top == nullptr || !is_own(*top, ::getuid())) return OwnMount::none;
    return lists_from(path, top->device) ? OwnMount::served : OwnMount::dead;
}

}  // namespace quenlatch_daemon::nfs
