// The mount helper's table of files the kernel holds: one node per backing
// file, however many descriptors and names reach it, kept until the kernel
// has forgotten every lookup of it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "mount-fuse/inode_table.hpp"

namespace {

namespace fs = std::filesystem;
using quenlatch_daemon::mount_helper::InodeTable;
using quenlatch_daemon::mount_helper::kRootNode;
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
    InodeTable table() const {
        FileDescriptor root(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        const struct stat st = stat_of(root);
        return InodeTable(std::move(root), st);
    }

    fs::path root_;
};

TEST_F(InodeTableTest, OneNodePerFileHeldUntilEveryLookupIsForgotten) {
    InodeTable inodes = table();
    FileDescriptor a = path_fd("a");
    const struct stat a_stat = stat_of(a);
    const auto a_id = inodes.remember(std::move(a), a_stat);
    // Another name of the same file, and a second descriptor of it, are the same node.
    FileDescriptor a_too = path_fd("a-too");
    EXPECT_EQ(inodes.remember(std::move(a_too), stat_of(path_fd("a-too"))), a_id);
    EXPECT_EQ(inodes.find(a_stat), a_id);
    EXPECT_EQ(inodes.at(a_id).number, a_stat.st_ino);
    FileDescriptor b = path_fd("b");
    const struct stat b_stat = stat_of(b);
    const auto b_id = inodes.remember(std::move(b), b_stat);
    EXPECT_NE(b_id, a_id);
    EXPECT_EQ(inodes.size(), 2U);

    // Three lookups of a: two forgotten keep it, the third lets it go.
    inodes.forget(a_id, 2);
    EXPECT_EQ(inodes.find(a_stat), a_id);
    inodes.forget(a_id, 2);
    EXPECT_EQ(inodes.size(), 1U);
    EXPECT_FALSE(inodes.find(a_stat));
    inodes.forget(b_id, 1);
    EXPECT_EQ(inodes.size(), 0U);
}

TEST_F(InodeTableTest, TheBackingDirectoryIsTheRootAndNeverForgotten) {
    InodeTable inodes = table();
    FileDescriptor root = FileDescriptor(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const struct stat st = stat_of(root);
    EXPECT_EQ(inodes.find(st), kRootNode);
    EXPECT_EQ(inodes.remember(std::move(root), st), kRootNode);
    inodes.forget(kRootNode, 5);
    EXPECT_EQ(inodes.at(kRootNode).number, st.st_ino);
    EXPECT_EQ(inodes.size(), 0U);
}

}  // namespace
