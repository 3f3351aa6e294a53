// The mount helper's inode numbers for the server's file handles: counted
// lookups, forgotten at zero, never reused; and what it trusts of them for
// the cache time (attributes, names missing in a directory it made).

#include <gtest/gtest.h>

#include <chrono>

#include "mount-fuse/inode_table.hpp"

namespace {

using namespace std::chrono_literals;
using quenlatch_daemon::nfs::mount_helper::Clock;
using quenlatch_daemon::nfs::mount_helper::InodeTable;

constexpr Clock::duration kInodeTrust = 1s;

fattr3 attributes_with_mode(std::uint32_t mode) {
    fattr3 attributes{};
    attributes.type = NF3REG;
    attributes.mode = mode;
    return attributes;
}

TEST(InodeTable, AHandleKeepsItsNumberUntilEveryLookupIsForgotten) {
    InodeTable table("root", kInodeTrust);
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
    InodeTable table("root", kInodeTrust);
    table.forget(1, 5);
    EXPECT_EQ(table.handle(1), "root");
    EXPECT_EQ(table.remember("root"), 1U);
    table.forget(1, 1);
    EXPECT_EQ(table.handle(1), "root");
    EXPECT_FALSE(table.handle(99).has_value());
    table.forget(99, 1);  // unknown numbers are ignored
    EXPECT_EQ(table.size(), 1U);
}

TEST(InodeTable, AttributesAreTrustedForTheCacheTimeAndNotWhileCallsOverlap) {
    InodeTable table("root", kInodeTrust);
    const auto file = table.remember("h-file");
    const Clock::time_point seen = Clock::now();
    table.note_attributes(file, attributes_with_mode(0644), seen);
    const auto fresh = table.fresh_attributes(file, seen + 400ms);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->attributes.mode, 0644U);
    EXPECT_NEAR(fresh->seconds_left, 0.6, 0.01);
    EXPECT_FALSE(table.fresh_attributes(file, seen + 1001ms).has_value());
    table.drop_attributes(file);
    EXPECT_FALSE(table.fresh_attributes(file, seen).has_value());

    // Two calls at once: their replies may come in either order.
    table.begin_call(file);
    table.note_attributes(file, attributes_with_mode(0600), seen);
    table.begin_call(file);
    EXPECT_FALSE(table.fresh_attributes(file, seen).has_value());
    table.note_attributes(file, attributes_with_mode(0644), seen);
    table.end_call(file);
    table.note_attributes(file, attributes_with_mode(0600), seen);
    table.end_call(file);
    EXPECT_FALSE(table.fresh_attributes(file, seen).has_value());
    table.begin_call(file);
    table.note_attributes(file, attributes_with_mode(0640), seen);
    table.end_call(file);
    EXPECT_EQ(table.fresh_attributes(file, seen)->attributes.mode, 0640U);

    table.forget(file, 1);
    EXPECT_FALSE(table.fresh_attributes(file, seen).has_value());
}

TEST(InodeTable, ADirectoryMadeHereKnowsItsMissingNamesForTheCacheTimeOnly) {
    InodeTable table("root", kInodeTrust);
    const auto dir = table.remember("h-dir");
    const Clock::time_point made = Clock::now();
    EXPECT_FALSE(table.known_missing(dir, "a.c", made).has_value());  // not made here

    table.note_made_directory(dir, made);
    EXPECT_NEAR(table.known_missing(dir, "a.c", made + 250ms).value_or(0), 0.75, 0.01);
    table.note_name(dir, "a.c", made + 250ms);
    EXPECT_FALSE(table.known_missing(dir, "a.c", made + 300ms).has_value());
    EXPECT_TRUE(table.known_missing(dir, "b.c", made + 300ms).has_value());
    EXPECT_FALSE(table.known_missing(dir, "b.c", made + 1001ms).has_value());
    EXPECT_FALSE(table.known_missing(1, "b.c", made).has_value());

    // A making call that failed: the server may hold names the helper does not know.
    table.note_made_directory(dir, made);
    table.drop_names(dir);
    EXPECT_FALSE(table.known_missing(dir, "b.c", made).has_value());
    table.note_name(dir, "b.c", made);
    EXPECT_FALSE(table.known_missing(dir, "c.c", made).has_value());
}

}  // namespace
