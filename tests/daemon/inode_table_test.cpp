// The mount helper's table of files the kernel holds: one node per backing
// file, however many descriptors and names reach it, kept until the kernel
// has forgotten every lookup of it; past its bound of descriptors a file is
// opened again by a name it was seen under, and only if it is still there.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <fstream>

#include "mount-fuse/inode_table.hpp"

namespace {

namespace fs = std::filesystem;
using quenlatch_daemon::mount_helper::InodeTable;
using quenlatch_daemon::mount_helper::kRootNode;
using quenlatch_daemon::mount_helper::NodeId;
using quenlatch_platform::FileDescriptor;

class InodeTableTest : public ::testing::Test {
protected:
    InodeTableTest() : root_(fs::temp_directory_path() / ("inodes-" + std::to_string(::getpid()))) {
        fs::create_directories(root_);
        std::ofstream(root_ / "a") << "a";
        std::ofstream(root_ / "b") << "b";
        fs::create_hard_link(root_ / "a", root_ / "a-too");
    }
    ~InodeTableTest() override { fs::remove_all(root_); }

    FileDescriptor path_fd(const char* name) const {
        return FileDescriptor(::open((root_ / name).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    static struct stat stat_of(const FileDescriptor& fd) {
        struct stat st {};
        EXPECT_EQ(::fstat(fd.get(), &st), 0);
        return st;
    }
    InodeTable table(std::size_t held_limit = 1000) const {
        FileDescriptor root(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const struct stat st = stat_of(root);
        return InodeTable(std::move(root), st, held_limit);
    }

    fs::path root_;
};

TEST_F(InodeTableTest, OneNodePerFileHeldUntilEveryLookupIsForgotten) {
    InodeTable inodes = table();
    FileDescriptor a = path_fd("a");
    const struct stat a_stat = stat_of(a);
    const auto a_id = inodes.remember(std::move(a), a_stat, kRootNode, "a");
    // Another name of the same file, and a second descriptor of it, are the same node.
    FileDescriptor a_too = path_fd("a-too");
    EXPECT_EQ(inodes.remember(std::move(a_too), stat_of(path_fd("a-too")), kRootNode, "a-too"), a_id);
    EXPECT_EQ(inodes.find(a_stat, kRootNode, "a"), a_id);
    EXPECT_EQ(inodes.at(a_id).number, a_stat.st_ino);
    FileDescriptor b = path_fd("b");
    const struct stat b_stat = stat_of(b);
    const auto b_id = inodes.remember(std::move(b), b_stat, kRootNode, "b");
    EXPECT_NE(b_id, a_id);
    EXPECT_EQ(inodes.size(), 2U);

    // Three lookups of a: two forgotten keep it, the third lets it go.
    inodes.forget(a_id, 2);
    EXPECT_EQ(inodes.find(a_stat, kRootNode, "a"), a_id);
    inodes.forget(a_id, 2);
    EXPECT_EQ(inodes.size(), 1U);
    EXPECT_FALSE(inodes.find(a_stat, kRootNode, "a"));
    inodes.forget(b_id, 1);
    EXPECT_EQ(inodes.size(), 0U);
}

TEST_F(InodeTableTest, TheBackingDirectoryIsTheRootAndNeverForgotten) {
    InodeTable inodes = table();
    FileDescriptor root = FileDescriptor(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const struct stat st = stat_of(root);
    EXPECT_EQ(inodes.find(st, kRootNode, "."), kRootNode);
    EXPECT_EQ(inodes.remember(std::move(root), st, kRootNode, "."), kRootNode);
    inodes.forget(kRootNode, 5);
    EXPECT_EQ(inodes.at(kRootNode).number, st.st_ino);
    EXPECT_EQ(inodes.size(), 0U);
}

// Opened again past the bound: by the name it now has after a rename, by
// its other name once one is unlinked, and stale once another file stands
// at its only name.
TEST_F(InodeTableTest, FilesPastTheBoundAreOpenedAgainByANameThatStillLeadsToThem) {
    InodeTable inodes = table(16);
    fs::create_directory(root_ / "dir");
    std::ofstream(root_ / "dir" / "moved") << "m";
    const auto remember = [&](NodeId parent, const fs::path& path, const char* name) {
        FileDescriptor fd(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        const struct stat st = stat_of(fd);
        return inodes.remember(std::move(fd), st, parent, name);
    };
    const NodeId dir = remember(kRootNode, root_ / "dir", "dir");
    const NodeId moved = remember(dir, root_ / "dir" / "moved", "moved");
    const NodeId a = remember(kRootNode, root_ / "a", "a");
    EXPECT_EQ(remember(kRootNode, root_ / "a-too", "a-too"), a);
    const NodeId b = remember(kRootNode, root_ / "b", "b");
    const struct stat a_stat = stat_of(path_fd("a"));
    const struct stat dir_stat = stat_of(path_fd("dir"));

    fs::rename(root_ / "dir", root_ / "renamed");
    inodes.renamed(dir_stat, kRootNode, "dir", kRootNode, "renamed");
    fs::remove(root_ / "a");
    inodes.unnamed(a_stat, kRootNode, "a");
    // Held here, so that the new file cannot take the old one's number.
    const FileDescriptor old_b = path_fd("b");
    fs::remove(root_ / "b");
    std::ofstream(root_ / "b") << "another";
    // Enough other files that the first ones' descriptors are let go.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "crowd-" + std::to_string(i);
        std::ofstream(root_ / name) << i;
        remember(kRootNode, root_ / name, name.c_str());
    }

    const auto moved_fd = inodes.path_of(moved);
    ASSERT_TRUE(moved_fd);
    EXPECT_EQ(stat_of(**moved_fd).st_ino, stat_of(path_fd("renamed/moved")).st_ino);
    const auto a_fd = inodes.path_of(a);
    ASSERT_TRUE(a_fd);
    EXPECT_EQ(stat_of(**a_fd).st_ino, a_stat.st_ino);
    const auto b_fd = inodes.path_of(b);
    ASSERT_FALSE(b_fd);
    EXPECT_EQ(b_fd.error(), ESTALE);
}

}  // namespace
