#pragma once

// Each group of the mounted folder's operations fills its part of the table.

#include "mount-fuse/mounted_folder.hpp"

namespace quenlatch_daemon::mount_helper {

void add_entry_operations(fuse_lowlevel_ops& operations);
void add_attribute_operations(fuse_lowlevel_ops& operations);
void add_file_operations(fuse_lowlevel_ops& operations);
void add_directory_operations(fuse_lowlevel_ops& operations);

}  // namespace quenlatch_daemon::mount_helper
