// The mount helper's reads of a file's small siblings: which go out with a
// read, and how long and how often what they brought is handed out.

#include <gtest/gtest.h>

#include <chrono>

#include "mount-fuse/sibling_reads.hpp"

namespace {

using namespace std::chrono_literals;
using quenlatch_daemon::nfs::mount_helper::Clock;
using quenlatch_daemon::nfs::mount_helper::ListedFile;
using quenlatch_daemon::nfs::mount_helper::SiblingReads;

TEST(SiblingReads, TheSmallFilesOfAFreshListingGoOutOnceWithTheFirstRead) {
    SiblingReads reads(1s);
    const Clock::time_point listed = Clock::now();
    const ListedFile files[] = {{11, 100}, {12, 0}, {13, 64 * 1024 + 1}, {14, 4000}, {15, 64 * 1024}};
    reads.note_listed(10, true, files, listed);
    EXPECT_EQ(reads.to_read_with(11, listed + 100ms), (std::vector<std::uint64_t>{14, 15}));  // no empty or large file
    EXPECT_TRUE(reads.to_read_with(14, listed + 100ms).empty());                                // each read once
    EXPECT_TRUE(reads.to_read_with(99, listed).empty());                                        // never listed

    // A listing older than the cache time sends nothing.
    reads.note_listed(20, true, std::span<const ListedFile>(files).first(2), listed);
    reads.note_listed(20, false, std::span<const ListedFile>(files).subspan(3, 1), listed);
    EXPECT_TRUE(reads.to_read_with(11, listed + 1001ms).empty());
    reads.note_listed(20, true, files, listed + 2s);
    EXPECT_EQ(reads.to_read_with(15, listed + 2s), (std::vector<std::uint64_t>{11, 14}));
}

TEST(SiblingReads, WhatASiblingBroughtIsTakenOnceWithinTheCacheTimeAndDroppedByAnyChange) {
    SiblingReads reads(1s);
    const Clock::time_point read = Clock::now();
    const ListedFile files[] = {{11, 10}, {14, 10}, {15, 10}, {16, 10}};
    reads.note_listed(10, true, files, read);
    ASSERT_EQ(reads.to_read_with(11, read).size(), 3U);
    reads.keep(14, "content of 14", read);
    EXPECT_EQ(reads.take(14, read + 900ms), "content of 14");
    EXPECT_FALSE(reads.take(14, read + 900ms).has_value());
    reads.keep(14, "content of 14", read);  // not handed out to be read again
    EXPECT_FALSE(reads.take(14, read).has_value());

    reads.keep(15, "content of 15", read);
    EXPECT_FALSE(reads.take(15, read + 1001ms).has_value());

    // Written, truncated or made again through the mount while its read was out.
    reads.drop(16);
    reads.keep(16, "content of 16 before the write", read);
    EXPECT_FALSE(reads.take(16, read).has_value());
}

}  // namespace
