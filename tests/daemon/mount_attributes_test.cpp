// The mount helper's test for a setattr that changes nothing, answered
// without asking the server.

#include <gtest/gtest.h>

// libfuse picks the API it offers from this value, so it must be defined before fuse_lowlevel.h is
// included; 35 asks for the 3.5 interface.
#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

#include "mount-fuse/nfs_attributes.hpp"

namespace {

using quenlatch_daemon::nfs::mount_helper::changes_nothing;

TEST(MountAttributes, OnlyModeOwnerAndExplicitTimesEqualToTheCurrentOnesChangeNothing) {
    fattr3 current{};
    current.type = NF3REG;
    current.mode = 0644;
    current.uid = 1000;
    current.gid = 100;
    current.size = 12;
    current.atime = {1700000000, 5};
    current.mtime = {1700000001, 7};
    struct Case {
        const char* what;
        int to_set;
        // Carries the file type bits as well, while the server's mode is 0644 alone, so the "same
        // mode" row holds only if the comparison leaves S_IFREG out.
        mode_t mode;
        uid_t uid;
        gid_t gid;
        timespec atime;
        timespec mtime;
        bool nothing;
    };
    // Fields whose flag is not in to_set stay zero and must be ignored: "same mode" has uid 0
    // against the current 1000 and still changes nothing.
    const Case cases[] = {
        {"same mode", FUSE_SET_ATTR_MODE, S_IFREG | 0644, 0, 0, {}, {}, true},
        {"other mode", FUSE_SET_ATTR_MODE, S_IFREG | 0600, 0, 0, {}, {}, false},
        {"set-user-ID added", FUSE_SET_ATTR_MODE, S_IFREG | 04644, 0, 0, {}, {}, false},
        {"same owner and group", FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID, 0, 1000, 100, {}, {}, true},
        {"other group", FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID, 0, 1000, 0, {}, {}, false},
        {"same times", FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME, 0, 0, 0, {1700000000, 5}, {1700000001, 7}, true},
        {"other nanoseconds", FUSE_SET_ATTR_MTIME, 0, 0, 0, {}, {1700000001, 8}, false},
        {"times now", FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_ATIME_NOW, 0, 0, 0, {1700000000, 5}, {}, false},
        {"same size", FUSE_SET_ATTR_SIZE, 0, 0, 0, {}, {}, false},
        {"nothing asked", 0, 0, 0, 0, {}, {}, false},
    };
    for (const Case& c : cases) {
        struct stat wanted {};
        wanted.st_mode = c.mode;
        wanted.st_uid = c.uid;
        wanted.st_gid = c.gid;
        // Equal to current.size in every row, so "same size" expects false because a size was
        // asked for at all, not because it differs.
        wanted.st_size = 12;
        wanted.st_atim = c.atime;
        wanted.st_mtim = c.mtime;
        EXPECT_EQ(changes_nothing(wanted, c.to_set, current), c.nothing) << c.what;
    }
}

}  // namespace
