// Whose mounts of ours a mount table shows at a folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "daemon/nfs/mount_table.hpp"

namespace {

using quenlatch_daemon::nfs::mount_stack;
using quenlatch_daemon::nfs::MountIdentity;
using quenlatch_daemon::nfs::MountStack;

const MountIdentity kOwn{"olto-drive:0123456789abcdef0123456789abcdef", false, "olto-drive:eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"};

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
    // Mounts made before their source named the workspace: this workspace's
    // where it keeps a backing directory for the folder.
    const MountIdentity claiming{kOwn.source, true, kOwn.earlier_source};
    for (const auto& c : cases) {
        const std::string table = std::string("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n") + c.line + "\n";
        EXPECT_EQ(mount_stack(table, c.path, claiming, 1000) == MountStack::own_on_top, c.ours) << c.line;
    }
}

// A mount is this workspace's only by the source it gave it: another
// workspace's mount of the same user and type is not, nor is a mount stacked
// over its own.
TEST(MountTable, AMountIsAWorkspacesOwnOnlyByItsSource) {
    const std::string own = "45 27 0:40 / /srv/Drive rw - fuse.olto-drive " + kOwn.source + " rw,user_id=1000\n";
    const std::string other =
        "46 27 0:41 / /srv/Drive rw - fuse.olto-drive olto-drive:ffffffffffffffffffffffffffffffff rw,user_id=1000\n";
    const std::string unmarked = "47 27 0:42 / /srv/Drive rw - fuse.olto-drive 127.0.0.1:/ rw,user_id=1000\n";
    const std::string bind = "48 45 8:1 /home/me/elsewhere /srv/Drive rw - ext4 /dev/sda1 rw\n";
    // Its source made from the backing directory's path alone, as mounts were before.
    const std::string earlier = "49 27 0:43 / /srv/Drive rw - fuse.olto-drive " + kOwn.earlier_source + " rw,user_id=1000\n";
    struct Case {
        const char* name;
        std::string lines;
        MountIdentity identity;
        MountStack expected;
    };
    const Case cases[] = {
        {"own", own, kOwn, MountStack::own_on_top},
        {"another workspace's", other, kOwn, MountStack::other_workspace},
        {"unmarked, no backing directory here", unmarked, kOwn, MountStack::other_workspace},
        {"own, no backing directory any more", own, MountIdentity{}, MountStack::other_workspace},
        {"own under a bind mount", own + bind, kOwn, MountStack::own_covered},
        {"another workspace's under a bind mount", other + bind, kOwn, MountStack::other_workspace},
        {"another workspace's over own", own + other, kOwn, MountStack::own_covered},
        {"own over another workspace's", other + own, kOwn, MountStack::own_on_top},
        {"a bind mount alone", bind, kOwn, MountStack::none},
        {"own, made before its source named the workspace", earlier, kOwn, MountStack::own_on_top},
    };
    for (const auto& c : cases) {
        const std::string table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n" + c.lines;
        EXPECT_EQ(mount_stack(table, "/srv/Drive", c.identity, 1000), c.expected) << c.name;
    }
}

}  // namespace
