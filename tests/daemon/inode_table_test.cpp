// The mount helper's inode numbers for the server's file handles: counted
// lookups, forgotten at zero, never reused.

#include <gtest/gtest.h>

#include "mount-fuse/inode_table.hpp"

namespace {

using quenlatch_daemon::nfs::mount_helper::InodeTable;

TEST(InodeTable, AHandleKeepsItsNumberUntilEveryLookupIsForgotten) {
    InodeTable table("root");
    EXPECT_EQ(table.handle(1), "root");
    const auto file = table.remember("h-file");
    EXPECT_NE(file, 1U);
    EXPECT_EQ(table.remember("h-file"), file);
    EXPECT_EQ(table.remember("h-file"), file);
    EXPECT_NE(table.remember("h-other"), file);

    table.forget(file, 2);
    EXPECT_EQ(table.handle(file), "h-file");
    table.forget(file, 1);
    EXPECT_FALSE(table.handle(file).has_value());

    // Seen again, the handle gets a new number: the old one names nothing.
    const auto again = table.remember("h-file");
    EXPECT_NE(again, file);
    EXPECT_FALSE(table.handle(file).has_value());
    EXPECT_EQ(table.handle(again), "h-file");
}

TEST(InodeTable, TheRootIsNeverForgottenAndItsHandleKeepsNumberOne) {
    InodeTable table("root");
    table.forget(1, 5);
    EXPECT_EQ(table.handle(1), "root");
    EXPECT_EQ(table.remember("root"), 1U);
    table.forget(1, 1);
    EXPECT_EQ(table.handle(1), "root");
    EXPECT_FALSE(table.handle(99).has_value());
    table.forget(99, 1);  // unknown numbers are ignored
    EXPECT_EQ(table.size(), 1U);
}

}  // namespace
