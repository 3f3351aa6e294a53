/*
 * Decides whether a native mount may go at a folder, and creates the folder when it is missing.
 * The checks run from the path itself to ownership and mode and last to emptiness, and the first
 * one that fails gives the error.
 */
#include "daemon/nfs/mount_destination.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "daemon/errors.hpp"
#include "platform/file_systems.hpp"

namespace quenlatch_daemon::nfs {

namespace fs = std::filesystem;

Result<void> validate_mount_destination(const fs::path& backing, const fs::path& mountpoint, bool held) {
    const std::string key = quenlatch_platform::folder_key(mountpoint.native());
    if (mountpoint.empty() || key == "/" || key == quenlatch_platform::folder_key(backing.native()))
        return fail(ProtocolError::invalid("the mount folder must differ from its backing directory and cannot be root"));
    struct stat followed {};
    // Only the last path component is created, so a missing parent is an error. A dangling link
    // also gets here and is refused, as mkdir finds its name taken.
    if (::stat(mountpoint.c_str(), &followed) != 0) {
        if (::mkdir(mountpoint.c_str(), 0777) != 0) return fail(ipc::errno_error(errno));
        return {};
    }
    struct stat own {};
    // Looks at the entry itself, so a link to a directory is refused although stat followed it.
    // Mode 0755 passes, 0775 does not.
    if (::lstat(mountpoint.c_str(), &own) != 0) return fail(ipc::errno_error(errno));
    if (!S_ISDIR(own.st_mode) || (own.st_mode & (S_IWGRP | S_IWOTH)) != 0 || own.st_uid != ::getuid())
        return fail(ProtocolError::permission("the mount folder must be an owner-only writable directory"));
    // A folder the caller says is held may have contents.
    if (held) return {};
    const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(mountpoint.c_str()), ::closedir);
    if (!directory) return fail(ipc::errno_error(errno));
    // readdir returns null both at the end and on failure; clearing errno first tells them apart,
    // and a failed read counts as not empty.
    errno = 0;
    // A mount would hide what the folder holds, such as the plain files a
    // detached synchronized folder keeps.
    const auto not_empty = [&] {
        return fail(ProtocolError::invalid("the mount folder " + mountpoint.string() +
                                           " must be empty: move its files elsewhere or choose another folder"));
    };
    while (const dirent* entry = ::readdir(directory.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") return not_empty();
    }
    if (errno != 0) return not_empty();
    return {};
}

}  // namespace quenlatch_daemon::nfs
