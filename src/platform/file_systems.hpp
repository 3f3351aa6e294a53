#pragma once

// What macOS gives through statfs and getmntinfo, read on Linux from statvfs
// and /proc/self/mountinfo: the block counts of the file system holding a
// path, the list of mounted file systems, and a volume's name.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/protocol_error.hpp"

namespace quenlatch_platform {

// A folder's path as one spelling, so that every spelling of it names the
// same mount and the same backing directory: repeated separators, a trailing
// one and "." components do not matter; links and ".." are not resolved.
std::string folder_key(std::string_view folder);

struct FileSystemBlocks {
    std::uint64_t block_size = 0;  // the fragment size the counts are in
    std::uint64_t total = 0;
    std::uint64_t free = 0;
    std::uint64_t available = 0;  // to unprivileged users
};

// statvfs of `path`; a path holding a NUL byte is refused.
quenlatch_protocol::Result<FileSystemBlocks> file_system_blocks(const std::filesystem::path& path);

// One mounted file system, as one line of /proc/self/mountinfo lists it.
struct MountedFileSystem {
    std::string mount_point;  // escapes undone
    std::string type;         // "ext4", "tmpfs", "nfs", "fuse.<name>", ...
    std::string source;       // the mounted-from text: a device, "127.0.0.1:/export", ...
    // Who mounted it: a FUSE mount names its user ("user_id="); the others are the system's (0).
    uid_t owner = 0;
    dev_t device = 0;  // as stat reports it for the files it holds

    bool operator==(const MountedFileSystem&) const = default;
};

// Lines that do not have the mountinfo layout are skipped.
std::vector<MountedFileSystem> parse_mountinfo(std::string_view text);
// This process's mount table, in mount order.
quenlatch_protocol::Result<std::vector<MountedFileSystem>> mounted_file_systems();

// The file system that holds `path` (which must exist): of the mounts whose
// mount point contains its real path, the deepest, the last mounted when
// several share it.
quenlatch_protocol::Result<MountedFileSystem> file_system_of(const std::filesystem::path& path);

// A volume's name: its label where /dev/disk/by-label (or `labels`) names
// its device, else the last component of its mount point ("/" for the root).
std::string volume_name(const MountedFileSystem& mounted,
                        const std::filesystem::path& labels = "/dev/disk/by-label");

}  // namespace quenlatch_platform
