// The mount table as /proc/self/mountinfo writes it, the file system that
// holds a path on this machine, block counts and volume names.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_systems.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quenlatch_platform;

// Checks how mounts are parsed, matched to paths, measured and named. Parsing and naming run on
// made-up input with exact answers; the other tests ask the running machine and check just what
// holds on any Linux system. Paths are compared as text, with repeated slashes, "." and a trailing
// slash removed but ".." kept, since dropping a folder before ".." could change the meaning when
// that folder is a symlink.
TEST(FolderKey, ComparesComponentByComponent) {
    EXPECT_EQ(folder_key("/home/me//Drive/"), "/home/me/Drive");
    EXPECT_EQ(folder_key("/home/./me/Drive"), "/home/me/Drive");
    EXPECT_NE(folder_key("/home/me/../me/Drive"), "/home/me/Drive");
}

TEST(Mountinfo, LinesBecomeMountsWithEscapesUndone) {
    const std::string text =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
        "30 25 0:27 / /dev/shm rw,relatime shared:5 master:1 - tmpfs tmpfs rw,size=24682084k\n"
        "61 27 0:52 / /home/me/Olto\\040Drive rw,nosuid,nodev - fuse.olto-drive 127.0.0.1:/export "
        "rw,user_id=1000,group_id=1000\n"
        "62 27 0:53 / /mnt/back\\134slash rw - nfs 10.0.0.2:/srv rw,vers=3\n"
        "a line without the layout\n"
        "63 27 0:54 / /mnt/short rw -\n";
    // The type and source come after the lone "-", as the number of optional fields before it
    // varies ("shared:5 master:1" or none). \040 is a space and \134 a backslash. The owner is
    // user_id from the options, or 0 without one. The last two lines of the text lack fields and
    // are skipped, not reported as errors.
    const std::vector<MountedFileSystem> expected = {
        {"/", "ext4", "/dev/vda", 0, makedev(254, 0)},
        {"/dev/shm", "tmpfs", "tmpfs", 0, makedev(0, 27)},
        {"/home/me/Olto Drive", "fuse.olto-drive", "127.0.0.1:/export", 1000, makedev(0, 52)},
        {"/mnt/back\\slash", "nfs", "10.0.0.2:/srv", 0, makedev(0, 53)},
    };
    EXPECT_EQ(parse_mountinfo(text), expected);
}

TEST(Mountinfo, TheProcessTableHoldsTheRoot) {
    const auto mounts = mounted_file_systems();
    ASSERT_TRUE(mounts) << mounts.error().to_string();
    EXPECT_TRUE(std::ranges::any_of(*mounts, [](const auto& m) { return m.mount_point == "/"; }));
    // The last mount at "/" is the one the root's files are on.
    dev_t top = 0;
    // There is no early exit: a later mount at "/" covers an earlier one, so the last match must
    // win.
    for (const auto& mounted : *mounts)
        if (mounted.mount_point == "/") top = mounted.device;
    struct stat root {};
    ASSERT_EQ(::stat("/", &root), 0);
    EXPECT_EQ(top, root.st_dev);
}

TEST(FileSystemOf, TheDeepestMountHoldsAPath) {
    const auto root = file_system_of("/");
    ASSERT_TRUE(root) << root.error().to_string();
    EXPECT_EQ(root->mount_point, "/");
    EXPECT_FALSE(root->type.empty());

    // /dev/shm is a tmpfs of its own wherever it exists.
    std::error_code ignored;
    // The overload with an error code keeps a missing /dev/shm from throwing; the checks are then
    // left out.
    if (fs::is_directory("/dev/shm", ignored)) {
        // The trailing "/." must not keep the path from matching its mount point.
        const auto shm = file_system_of("/dev/shm/.");
        ASSERT_TRUE(shm) << shm.error().to_string();
        EXPECT_EQ(shm->mount_point, "/dev/shm");
        EXPECT_EQ(shm->type, "tmpfs");
    }
    EXPECT_FALSE(file_system_of("/no/such/path/here"));
}

TEST(FileSystemBlocks, CountsAndRefusals) {
    const auto root = file_system_blocks("/");
    ASSERT_TRUE(root) << root.error().to_string();
    EXPECT_GT(root->block_size, 0u);
    EXPECT_GT(root->total, 0u);
    // Free blocks may include some reserved for the superuser, which are not available to others,
    // so these two can differ.
    EXPECT_LE(root->available, root->free);
    EXPECT_LE(root->free, root->total);

    // The string is six bytes with a NUL in the middle. A C call would stop at "/tmp" and answer
    // for the wrong path, so it has to be refused.
    EXPECT_FALSE(file_system_blocks(std::string("/tmp\0x", 6)));
    EXPECT_FALSE(file_system_blocks("/no/such/path/here"));
}

TEST(VolumeName, LabelOfTheDeviceElseTheMountPointsName) {
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("ql-labels-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "by-label");
    // Plain files play the part of the block devices, so no real disk or privilege is needed.
    std::ofstream(dir / "vdb1") << "";
    std::ofstream(dir / "vdb2") << "";
    // The relative target resolves from by-label to vdb1. The link's name is the label, with its
    // space escaped as \x20 in the way udev writes it.
    fs::create_symlink("../vdb1", dir / "by-label" / "Work\\x20Disk");

    const MountedFileSystem labelled{"/media/work", "ext4", (dir / "vdb1").string(), 0};
    const MountedFileSystem unlabelled{"/media/other", "ext4", (dir / "vdb2").string(), 0};
    const MountedFileSystem root{"/", "ext4", "/dev/no-such-device", 0};
    EXPECT_EQ(volume_name(labelled, dir / "by-label"), "Work Disk");
    EXPECT_EQ(volume_name(unlabelled, dir / "by-label"), "other");
    // "/" has no last component to use as a name, so the whole mount point is the answer.
    EXPECT_EQ(volume_name(root, dir / "by-label"), "/");
    // Without a label folder even the labelled device falls back to the last part of /media/work.
    EXPECT_EQ(volume_name(labelled, dir / "missing"), "work");
    fs::remove_all(dir);
}

}  // namespace
