// The server driven by a real NFS client (libnfs) and its command-line tools.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <nfsc/libnfs.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "nfs_fixture.hpp"
#include "support/file_text.hpp"

namespace nfs_test {
namespace {

using test_support::read_file_text;
using test_support::write_file_text;

// Collects the names of one directory into a set, so the order of the replies doesn't matter and a
// name sent twice counts once. The check is an EXPECT because ASSERT can't be used in a function
// that returns a value; a failed open is recorded and gives an empty set.
std::set<std::string> list(NfsClient& client, const char* path) {
    nfsdir* dir = nullptr;
    EXPECT_EQ(nfs_opendir(client.get(), path, &dir), 0) << client.error();
    std::set<std::string> names;
    if (dir == nullptr) return names;
    while (nfsdirent* entry = nfs_readdir(client.get(), dir)) names.insert(entry->name);
    nfs_closedir(client.get(), dir);
    names.erase(".");
    names.erase("..");
    return names;
}

// Reads from growing offsets until a read returns 0 at the end of the file. A read error ends the
// loop the same way, so it shows up as content that is too short. With this buffer a 300000-byte
// file takes at least five reads that return data.
std::string read_all(NfsClient& client, const char* path) {
    nfsfh* file = nullptr;
    EXPECT_EQ(nfs_open(client.get(), path, O_RDONLY, &file), 0) << client.error();
    if (file == nullptr) return {};
    std::string content;
    char buffer[65536];
    for (std::uint64_t offset = 0;;) {
        const int got = nfs_pread(client.get(), file, offset, sizeof(buffer), buffer);
        if (got <= 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    nfs_close(client.get(), file);
    return content;
}

class NfsClientTest : public NfsServerTest {
protected:
    // The base SetUp has to run first: it makes the directory that start() then serves. Tests can
    // add files to it afterwards, while the server is already running.
    void SetUp() override {
        NfsServerTest::SetUp();
        start();
    }
};

TEST_F(NfsClientTest, MountsListsAndReadsWhatTheBackingDirectoryHolds) {
    write_file_text(backing_ / "hello.txt", "hello over nfs\n");
    fs::create_directory(backing_ / "sub");
    write_file_text(backing_ / "sub" / "inner", std::string(300000, 'x'));
    NfsClient client(port_);
    EXPECT_EQ(list(client, "/"), (std::set<std::string>{"hello.txt", "sub"}));
    EXPECT_EQ(list(client, "/sub"), (std::set<std::string>{"inner"}));
    EXPECT_EQ(read_all(client, "/hello.txt"), "hello over nfs\n");
    EXPECT_EQ(read_all(client, "/sub/inner"), std::string(300000, 'x'));
}

TEST_F(NfsClientTest, UnstableWritesWithCommitAndFileSyncWritesReachTheBackingFile) {
    NfsClient client(port_);
    // The same steps run once with plain writes, where the later fsync is needed, and once with
    // O_SYNC set on the open file.
    for (const int sync_flag : {0, O_SYNC}) {
        const std::string name = sync_flag ? "/synced.bin" : "/unstable.bin";
        nfsfh* file = nullptr;
        ASSERT_EQ(nfs_create(client.get(), name.c_str(), O_RDWR | sync_flag, 0644, &file), 0) << client.error();
        std::string content;
        // The repeating alphabet makes a misplaced block visible: byte 27 is 'b', and a shift
        // changes the content unless it is a multiple of 26.
        for (int i = 0; i < 200000; ++i) content.push_back(static_cast<char>('a' + i % 26));
        ASSERT_EQ(nfs_pwrite(client.get(), file, 0, content.size(), content.data()), static_cast<int>(content.size()));
        EXPECT_EQ(nfs_fsync(client.get(), file), 0) << client.error();
        nfs_close(client.get(), file);
        // The leading slash has to go, because joining a path with an absolute one drops the left
        // side: backing_ / "/synced.bin" would be just "/synced.bin".
        EXPECT_EQ(read_file_text(backing_ / name.substr(1)), content);
    }
}

TEST_F(NfsClientTest, DirectoriesSymlinksRenameAndRemove) {
    NfsClient client(port_);
    ASSERT_EQ(nfs_mkdir(client.get(), "/made"), 0) << client.error();
    EXPECT_TRUE(fs::is_directory(backing_ / "made"));

    // The target doesn't exist and points out of the export. The link text has to be stored and
    // returned unchanged, without being resolved.
    ASSERT_EQ(nfs_symlink(client.get(), "../outside/target", "/made/link"), 0) << client.error();
    EXPECT_EQ(fs::read_symlink(backing_ / "made" / "link"), "../outside/target");
    char target[256] = {};
    ASSERT_EQ(nfs_readlink(client.get(), "/made/link", target, sizeof(target)), 0) << client.error();
    EXPECT_STREQ(target, "../outside/target");

    write_file_text(backing_ / "old", "old content");
    write_file_text(backing_ / "new", "new content");
    // The rename goes onto an existing name and has to replace it. Reading "/old" through the
    // client as well as from disk shows that the server doesn't go on serving the replaced file.
    ASSERT_EQ(nfs_rename(client.get(), "/new", "/old"), 0) << client.error();
    EXPECT_EQ(read_file_text(backing_ / "old"), "new content");
    EXPECT_FALSE(fs::exists(backing_ / "new"));
    EXPECT_EQ(read_all(client, "/old"), "new content");

    ASSERT_EQ(nfs_link(client.get(), "/old", "/made/hard"), 0) << client.error();
    EXPECT_EQ(fs::hard_link_count(backing_ / "old"), 2U);
    EXPECT_EQ(read_all(client, "/made/hard"), "new content");
    ASSERT_EQ(nfs_unlink(client.get(), "/made/hard"), 0) << client.error();

    // The directory now holds "link" and "file", so rmdir has to fail and leave both alone. It can
    // succeed only after the two unlinks below.
    write_file_text(backing_ / "made" / "file", "x");
    EXPECT_NE(nfs_rmdir(client.get(), "/made"), 0);  // not empty
    EXPECT_TRUE(fs::exists(backing_ / "made" / "file"));
    ASSERT_EQ(nfs_unlink(client.get(), "/made/file"), 0) << client.error();
    ASSERT_EQ(nfs_unlink(client.get(), "/made/link"), 0) << client.error();
    ASSERT_EQ(nfs_rmdir(client.get(), "/made"), 0) << client.error();
    EXPECT_FALSE(fs::exists(backing_ / "made"));
}

TEST_F(NfsClientTest, SetattrChangesSizeModeAndTimes) {
    write_file_text(backing_ / "f", "0123456789");
    NfsClient client(port_);
    ASSERT_EQ(nfs_truncate(client.get(), "/f", 4), 0) << client.error();
    EXPECT_EQ(read_file_text(backing_ / "f"), "0123");
    // For 0444 the mask leaves 0444, and adding 0200 gives 0644, which is expected both on disk
    // and in the attributes the client sees.
    ASSERT_EQ(nfs_chmod(client.get(), "/f", 0444), 0) << client.error();
    // Owner write stays: the reported and written mode is (mode & 0577) | 0200.
    EXPECT_EQ(fs::status(backing_ / "f").permissions(), fs::perms(0644));
    // The access time comes first, then the modification time, each in seconds and microseconds.
    // The 250000 microseconds must arrive as 250000000 nanoseconds.
    timeval times[2] = {{1000000000, 0}, {1500000000, 250000}};
    ASSERT_EQ(nfs_utimes(client.get(), "/f", times), 0) << client.error();
    struct stat st{};
    ASSERT_EQ(::stat((backing_ / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 250000000);
    nfs_stat_64 seen{};
    ASSERT_EQ(nfs_stat64(client.get(), "/f", &seen), 0) << client.error();
    EXPECT_EQ(seen.nfs_size, 4U);
    // The mask removes the file type bits that the mode may also carry.
    EXPECT_EQ(seen.nfs_mode & 07777, 0644U);
}

TEST_F(NfsClientTest, AFiveThousandEntryDirectoryIsListedCompletelyInPages) {
    fs::create_directory(backing_ / "big");
    std::set<std::string> expected;
    for (int i = 0; i < 5000; ++i) {
        // Each name has 26 to 29 characters, so the names alone come to more than 130000 bytes.
        // Comparing sets finds an entry lost between pages, but not one listed twice.
        const std::string name = "entry-" + std::to_string(i) + "-with-a-longer-name";
        write_file_text(backing_ / "big" / name, "");
        expected.insert(name);
    }
    NfsClient client(port_);
    EXPECT_EQ(list(client, "/big"), expected);
}

TEST_F(NfsClientTest, CommandLineToolsListCopyAndCat) {
    write_file_text(backing_ / "cat-me", "from the backing directory\n");
    // The export is "/", so a file's URL path is the export and its path.
    const auto url = [&](const std::string& path) {
        // The single quotes keep the shell from treating "?" and "&" as its own syntax. Both ports
        // are given so that the tools need no portmapper.
        return "'nfs://127.0.0.1//" + path + "?version=3&nfsport=" + std::to_string(port_) +
               "&mountport=" + std::to_string(port_) + "'";
    };
    // Reads the output to its end before pclose collects the exit status. A tool that fails or
    // isn't installed gives a nonzero status and fails the test.
    const auto run = [](const std::string& command) {
        std::string output;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[4096];
        while (std::size_t got = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, got);
        EXPECT_EQ(::pclose(pipe), 0) << command;
        return output;
    };
    EXPECT_NE(run("nfs-ls " + url("")).find("cat-me"), std::string::npos);
    EXPECT_EQ(run("nfs-cat " + url("cat-me")), "from the backing directory\n");
    // The source lies beside the backing directory, not in it, so TearDown wouldn't remove it and
    // the test does so itself.
    const fs::path local = backing_.string() + "-source";
    write_file_text(local, "copied in\n");
    run("nfs-cp '" + local.string() + "' " + url("copied"));
    fs::remove(local);
    EXPECT_EQ(read_file_text(backing_ / "copied"), "copied in\n");
}

}  // namespace
}  // namespace nfs_test
