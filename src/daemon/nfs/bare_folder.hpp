#pragma once

// What a native mount's folder took while no mount covered it: between a
// dead mount's detach (its helper killed, or its daemon) and the next mount
// there, programs saving into the folder write into the plain directory.
// The next mount takes those entries up into the backing directory, read
// through a descriptor of the folder opened before the mount covered it, so
// that nothing saved in that moment is hidden beneath the mount.

#include <filesystem>
#include <string>
#include <vector>

namespace quenlatch_daemon::nfs {

// Moves every entry of the directory open at `folder` into `backing`, one
// rename each (both on one file system). A directory the backing directory
// also has is merged entry by entry; any other entry whose name is taken
// there is kept beside it as "NAME (saved while unmounted)" (numbered when
// that is taken too). The marker names are left alone. Lines for the log:
// how many entries were taken up, and each one kept under another name or
// left where it was, named in `shown` (the folder the user knows).
std::vector<std::string> take_up_bare_entries(int folder, const std::filesystem::path& backing,
                                              const std::filesystem::path& shown);

}  // namespace quenlatch_daemon::nfs
