// A native mount serves a tree larger than its helper's limit of open
// files, as the real program, daemon and FUSE helper: walking, reading and
// archiving all of it works, and so does making more, moving and linking;
// only files programs hold open past the limit are refused.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mount_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::Finished;
using cli_test::listed_in_mount_table;
using cli_test::mount_helpers;

// Lowering or raising this also means changing the literal "(256)" expected in the daemon's log
// and checking that the 300, 400 and 600 files made by the tests still exceed it.
constexpr rlim_t kHelperLimit = 256;
// Together 30 * 100 = 3000 files, almost twelve times the helper's limit, so one descriptor per
// file cannot be enough.
constexpr int kDirectories = 30;
constexpr int kFilesEach = 100;

// A file that cannot be opened reads as an empty string, so the comparisons below fail on the text
// instead of throwing.
std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class NativeMountDescriptors : public cli_test::NativeMountCommands {
protected:
    NativeMountDescriptors() {
        quiet_ms_ = "3000";
        longest_ms_ = "20000";
    }
    void SetUp() override {
        NativeMountCommands::SetUp();
        // A skip in the base class returns from that function alone, so without this check the
        // mount would still be tried.
        if (IsSkipped()) return;
        const Finished mounted = mount_native();
        ASSERT_EQ(mounted.status, 0) << mounted.err;
        // The helper serving the mount may open no more than this.
        const auto helpers = mount_helpers(folder());
        ASSERT_FALSE(helpers.empty());
        // Soft and hard limit go down together: with the hard one left higher, the helper could
        // raise its soft limit again.
        const rlimit lowered{kHelperLimit, kHelperLimit};
        for (const auto& [pid, words] : helpers) ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr), 0);
    }
    // The result is both the path relative to the folder and the file's one line of content:
    // name_of(3, 7) gives "d3/f7.txt".
    static std::string name_of(int directory, int file) {
        return "d" + std::to_string(directory) + "/f" + std::to_string(file) + ".txt";
    }
    // Runs `script` in the folder; its exit status.
    int status_of(const std::string& script) const {
        // A failed cd also yields a nonzero status, so the script never runs elsewhere; -1 stands
        // for a shell that did not exit normally.
        const int status = std::system(("cd '" + folder().string() + "' && " + script).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(NativeMountDescriptors, ATreeLargerThanTheHelpersLimitIsWalkedReadArchivedAndGrown) {
    for (int directory = 0; directory < kDirectories; ++directory) {
        ASSERT_TRUE(fs::create_directory(folder() / ("d" + std::to_string(directory))));
        for (int file = 0; file < kFilesEach; ++file) {
            std::ofstream out(folder() / name_of(directory, file));
            out << name_of(directory, file) << "\n";
            ASSERT_TRUE(out.good()) << name_of(directory, file);
        }
    }
    const std::string count = std::to_string(kDirectories * kFilesEach);
    EXPECT_EQ(status_of("test \"$(find . -name 'f*.txt' | wc -l)\" -eq " + count), 0);
    // Since each file holds its own relative path, a file served with another one's content fails
    // here, not just a missing one.
    EXPECT_EQ(status_of("for f in d*/f*.txt; do grep -qx \"$f\" \"$f\" || exit 1; done"), 0);
    const fs::path archive = root_ / "tree.tar";
    EXPECT_EQ(status_of("tar cf '" + archive.string() + "' d*"), 0);
    // The pattern skips directory entries such as "d0/", leaving only the 3000 files to count.
    EXPECT_EQ(status_of("test \"$(tar tf '" + archive.string() + "' | grep -c 'f.*txt$')\" -eq " + count), 0);
    EXPECT_EQ(status_of("mkdir more && for i in $(seq 1 300); do echo $i > more/m$i; done && "
                        "test \"$(cat more/m300)\" = 300 && git init -q repo && git -C repo status -s"),
              0);
}

TEST_F(NativeMountDescriptors, FilesMovedAndLinkedAreFoundOnceTheirDescriptorsWereLetGo) {
    ASSERT_EQ(status_of("mkdir -p a/b && echo moved > a/b/moved && echo linked > a/first"), 0);
    // As c does not exist yet, b itself becomes c. Removing a/first leaves c/second as the sole
    // name of that file, so neither file can be reached by the path it was made under.
    ASSERT_EQ(status_of("mv a/b c && ln a/first c/second && rm a/first"), 0);
    // Enough other files that the helper lets the first ones' descriptors go.
    ASSERT_EQ(status_of("mkdir crowd && for i in $(seq 1 600); do : > crowd/$i; done && ls -l crowd > /dev/null"),
              0);
    EXPECT_EQ(file_text(folder() / "c" / "moved"), "moved\n");
    EXPECT_EQ(file_text(folder() / "c" / "second"), "linked\n");
    EXPECT_EQ(status_of("echo more >> c/second && chmod 600 c/second && test \"$(stat -c %h c/second)\" = 1"), 0);
    EXPECT_EQ(file_text(folder() / "c" / "second"), "linked\nmore\n");
    EXPECT_FALSE(fs::exists(folder() / "a" / "first"));
}

TEST_F(NativeMountDescriptors, FilesHeldOpenPastTheLimitAreRefusedAndTheDaemonsLogSaysSo) {
    ASSERT_EQ(status_of("mkdir held && for i in $(seq 1 400); do echo $i > held/$i; done"), 0);
    std::vector<int> held;
    int error = 0;
    for (int i = 1; i <= 400 && error == 0; ++i) {
        const int fd = ::open((folder() / "held" / std::to_string(i)).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            error = errno;
        else
            held.push_back(fd);
    }
    EXPECT_EQ(error, EMFILE) << std::strerror(error);
    // Strictly fewer, because the helper needs some descriptors for itself.
    EXPECT_LT(held.size(), kHelperLimit);
    EXPECT_NE(file_text(workspace() / "daemon.log")
                  .find("the native mount at " + folder().string() + " is at its limit of open files (256)"),
              std::string::npos);
    for (const int fd : held) ::close(fd);
    // The loop stopped before reaching 400, so this open is a new one and works only once the
    // closes above have freed descriptors in the helper.
    EXPECT_EQ(file_text(folder() / "held" / "400"), "400\n");
}

}  // namespace
