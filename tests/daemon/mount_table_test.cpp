// Which lines of a mount table name a loopback mount of ours at a folder.

#include <gtest/gtest.h>

#include <filesystem>

#include "daemon/nfs/mount_table.hpp"

namespace {

using quenlatch_daemon::nfs::lists_own_loopback_nfs_mount;

TEST(MountTable, OnlyOurFuseMountFromTheLoopbackServerOwnedByTheUserCounts) {
    struct Case {
        const char* line;
        const char* path;
        bool ours;
    };
    const Case cases[] = {
        {"45 27 0:40 / /srv/Drive rw,nosuid - fuse.olto-drive 127.0.0.1:/ rw,user_id=1000,group_id=1000", "/srv/Drive",
         true},
        {"45 27 0:40 / /srv/My\\040Drive rw shared:5 master:2 - fuse.olto-drive 127.0.0.1:/ rw,user_id=1000",
         "/srv/My Drive", true},
        {"45 27 0:40 / /srv/Drive rw - fuse.olto-drive 127.0.0.1:/ rw,user_id=0,group_id=1000", "/srv/Drive", false},
        {"45 27 0:40 / /srv/Drive rw - fuse.sshfs 127.0.0.1:/ rw,user_id=1000", "/srv/Drive", false},
        {"45 27 0:40 / /srv/Drive rw - fuse.olto-drive 10.0.0.1:/ rw,user_id=1000", "/srv/Drive", false},
        {"45 27 0:40 / /srv/Drive rw - nfs 127.0.0.1:/ rw,user_id=1000", "/srv/Drive", false},
        {"45 27 0:40 / /srv/Drive/inner rw - fuse.olto-drive 127.0.0.1:/ rw,user_id=1000", "/srv/Drive", false},
        {"45 27 0:40 / /srv/Drive rw - fuse.olto-drive", "/srv/Drive", false},
    };
    for (const auto& c : cases) {
        const std::string table = std::string("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n") + c.line + "\n";
        EXPECT_EQ(lists_own_loopback_nfs_mount(table, c.path, 1000), c.ours) << c.line;
    }
}

}  // namespace
