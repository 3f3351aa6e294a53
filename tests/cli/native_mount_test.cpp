// `mount --native`, `unmount` and `setup` as the real program: the daemon
// serves the backing directory over loopback NFS and our FUSE helper mounts
// it, so every edit below travels shell tool → FUSE → NFS → backing
// directory → watcher → revision.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "mount_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli_test::Finished;

bool listed_in_mount_table(const fs::path& mountpoint) {
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);)
        if (line.find(" " + mountpoint.string() + " ") != std::string::npos && line.find("fuse.olto-drive") != std::string::npos)
            return true;
    return false;
}

class NativeMount : public cli_test::MountCommands {
protected:
    // Each shell line below ends before the daemon commits: a commit that
    // lands inside `rm -r` can put back a file the removal already took
    // (the refresh of a synchronized folder races with deletions).
    NativeMount() {
        quiet_ms_ = "1500";
        longest_ms_ = "10000";
    }
    void SetUp() override {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "needs /dev/fuse to mount through FUSE";
        MountCommands::SetUp();
    }
    ~NativeMount() override {
        run({"shutdown"});
        // A mount left by a failed test must not outlive it.
        if (listed_in_mount_table(folder()))
            (void)std::system(("fusermount3 -u -z '" + folder().string() + "'").c_str());
    }
    Finished mount_native() const { return run({"mount", "--native", "--destination", folder().string()}); }
    // Runs `script` in the folder; its exit status.
    int status_of(const std::string& script) const {
        const int status = std::system(("cd '" + folder().string() + "' && " + script).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(NativeMount, EverydayToolsWorkThroughTheMountAndSettleIntoRevisions) {
    const Finished mounted = mount_native();
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    EXPECT_NE(mounted.out.find("\"mode\": \"loopback-nfs-v3\""), std::string::npos) << mounted.out;
    EXPECT_NE(mounted.out.find("\"mounted\": true"), std::string::npos) << mounted.out;
    EXPECT_NE(mounted.out.find("Native loopback NFS mounted; inotify auto-sync active."), std::string::npos);
    ASSERT_TRUE(listed_in_mount_table(folder()));

    // A source tree made outside, copied in with cp -r and rsync.
    const fs::path outside = root_ / "outside";
    ASSERT_EQ(std::system(("mkdir -p '" + outside.string() + "/src/deep/er' && cd '" + outside.string() +
                           "' && for i in $(seq 1 40); do printf 'line %s\\n' $i > src/f$i.c; done && "
                           "printf 'x' > src/deep/er/leaf.h && ln -s f1.c src/link.c && chmod 755 src/f2.c")
                              .c_str()),
              0);
    shell("cp -r '" + outside.string() + "/src' tree");
    shell("rsync -rl --perms --omit-dir-times '" + outside.string() + "/src/' synced/");
    // The daemon rewrites its three markers at every commit (the upload map
    // appears with the first one, which may land while git runs); git is
    // told to leave them be.
    shell("printf '.olto-drive-mount.json\\n.quenlatch-checkout.json\\n.quenlatch-uploads.json\\n' > .gitignore");
    shell("git init -q . && git add -A && git -c user.name=t -c user.email=t@example.com commit -qm first");
    shell("git log --oneline | grep -q first && git status --porcelain | wc -l | grep -qx 0");
    shell("sqlite3 notes.db 'CREATE TABLE t(x); INSERT INTO t VALUES (1),(2);' && "
          "sqlite3 notes.db 'UPDATE t SET x = x * 10;' && sqlite3 notes.db 'SELECT sum(x) FROM t' | grep -qx 30");
    shell("mv synced moved && rm -r moved/deep && mkdir gone && touch gone/x && rm -r gone");

    // fsync through the mount reaches the backing file.
    {
        const std::string text = "made durable by fsync\n";
        const int fd = ::open((folder() / "durable.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        EXPECT_EQ(::fsync(fd), 0);
        EXPECT_EQ(::close(fd), 0);
    }

    // The revisions hold what the folder shows, byte for byte (.git is never
    // published; the database file is).
    ASSERT_TRUE(settles(folder()));
    auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
    ASSERT_TRUE(opened);
    const auto tree = store_test::tree_view(*opened);
    EXPECT_EQ(tree.at("tree/f40.c"), "file:420:line 40\n");
    EXPECT_EQ(tree.at("tree/link.c"), "link:f1.c");
    EXPECT_EQ(tree.at("durable.txt"), "file:420:made durable by fsync\n");
    EXPECT_TRUE(tree.contains("moved/f7.c"));
    EXPECT_FALSE(tree.contains("moved/deep"));
    EXPECT_TRUE(tree.contains("notes.db"));

    const Finished synced = run({"sync", "--destination", folder().string()});
    ASSERT_EQ(synced.status, 0) << synced.err;
    EXPECT_NE(synced.out.find("\"destination\": \"" + folder().string() + "\""), std::string::npos) << synced.out;
    EXPECT_NE(synced.out.find("Local edits committed and native mount refreshed."), std::string::npos);

    // A second native mount of the same folder is refused; the first stays.
    const Finished again = mount_native();
    EXPECT_NE(again.status, 0);
    EXPECT_NE(again.err.find("directory is already mounted"), std::string::npos) << again.err;

    shell("echo last > last.txt");
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_NE(unmounted.out.find("native mount unmounted; edits committed at revision"), std::string::npos)
        << unmounted.out;
    EXPECT_FALSE(listed_in_mount_table(folder()));
    EXPECT_TRUE(fs::is_empty(folder()));
    auto reopened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(store_test::tree_view(*reopened).at("last.txt"), "file:420:last\n");
}

TEST_F(NativeMount, AMountLeftByAKilledDaemonFailsFastAndTheNextMountClearsIt) {
    ASSERT_EQ(mount_native().status, 0);
    shell("echo before > kept.txt");
    ASSERT_TRUE(settles(folder()));

    const pid_t killed = daemon_pid();
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    // Gone for good before anything reaches for it again.
    for (int tries = 0; tries < 500 && ::kill(killed, 0) == 0; ++tries) std::this_thread::sleep_for(10ms);
    // The server is gone: calls fail at once instead of hanging.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_NE(status_of("timeout 60 cat kept.txt > /dev/null 2>&1; timeout 60 ls > /dev/null 2>&1"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_TRUE(listed_in_mount_table(folder()));

    const Finished remounted = mount_native();
    ASSERT_EQ(remounted.status, 0) << remounted.err;
    shell("grep -qx before kept.txt && echo after > after.txt");
    ASSERT_TRUE(settles(folder()));
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_FALSE(listed_in_mount_table(folder()));
}

TEST_F(NativeMount, UnmountSucceedsWhileAShellWorksInsideTheFolder) {
    ASSERT_EQ(mount_native().status, 0);
    // A shell inside the folder, waiting for a line that never comes; it
    // ends when its input closes, leaving no process behind.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const pid_t shell_pid = ::fork();
    ASSERT_GE(shell_pid, 0);
    if (shell_pid == 0) {
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd < 0 || ::dup2(input[0], 0) < 0 || ::dup2(null_fd, 1) < 0 || ::dup2(null_fd, 2) < 0) ::_exit(1);
        ::close(input[1]);
        if (::chdir(folder().c_str()) != 0) ::_exit(1);
        ::execl("/bin/sh", "sh", "-c", "read line", static_cast<char*>(nullptr));
        ::_exit(1);
    }
    ::close(input[0]);
    // The shell is inside once its working directory is the folder.
    const fs::path cwd = "/proc/" + std::to_string(shell_pid) + "/cwd";
    std::error_code unreadable;
    for (int i = 0; i < 200 && fs::read_symlink(cwd, unreadable) != folder(); ++i) std::this_thread::sleep_for(50ms);

    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    EXPECT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_NE(unmounted.out.find("native mount unmounted;"), std::string::npos) << unmounted.out;
    EXPECT_FALSE(listed_in_mount_table(folder()));
    ::close(input[1]);
    ::waitpid(shell_pid, nullptr, 0);
}

TEST_F(NativeMount, AStoppingDaemonCommitsTheMountAndUnmountsIt) {
    ASSERT_EQ(mount_native().status, 0);
    shell("echo unsaved > late.txt");
    ASSERT_EQ(run({"shutdown"}).status, 0);
    for (int i = 0; i < 200 && listed_in_mount_table(folder()); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(listed_in_mount_table(folder()));
    auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
    ASSERT_TRUE(opened);
    EXPECT_EQ(store_test::tree_view(*opened).at("late.txt"), "file:420:unsaved\n");
}

// The kernel keeps names, attributes and pages for a short while only: what
// another program writes straight into the backing directory (a rewrite of
// another size, a new file, a rename, a removal) shows through the mount
// soon, and no stale content stays behind.
TEST_F(NativeMount, ChangesMadeInTheBackingDirectoryShowThroughTheMountSoon) {
    ASSERT_EQ(mount_native().status, 0);
    // The helper answers some calls from what it saw moments ago (names
    // missing in a folder it made, a chmod to the mode it saw): changes
    // made beside the mount since must still win soon.
    shell("echo first > seen.txt && chmod 644 seen.txt && mkdir made && test ! -e made/late.txt && ls > /dev/null");
    fs::path backing;
    for (const auto& item : fs::directory_iterator(workspace() / "mounts"))
        if (fs::exists(item.path() / "seen.txt")) backing = item.path();
    ASSERT_FALSE(backing.empty());
    std::ofstream(backing / "made" / "late.txt") << "made beside the mount in a folder made through it\n";
    fs::permissions(backing / "seen.txt", fs::perms(0600));
    std::ofstream(backing / "seen.txt") << "rewritten beside the mount\n";
    std::ofstream(backing / "new.txt") << "made beside the mount\n";
    fs::create_directory(backing / "dir");
    fs::rename(backing / "new.txt", backing / "dir" / "moved.txt");
    const auto shows = [&](const std::string& script) {
        for (int i = 0; i < 200; ++i) {
            if (status_of(script) == 0) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    const auto chmod_reaches_the_file = [&] {
        for (int i = 0; i < 200; ++i) {
            shell("chmod 644 seen.txt");
            if ((fs::status(backing / "seen.txt").permissions() & fs::perms::all) == fs::perms(0644)) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    EXPECT_TRUE(chmod_reaches_the_file());
    EXPECT_TRUE(shows("grep -qx 'rewritten beside the mount' seen.txt"));
    EXPECT_TRUE(shows("grep -qx 'made beside the mount' dir/moved.txt && test ! -e new.txt"));
    EXPECT_TRUE(shows("test -e made/late.txt"));
    // Reading one file of a folder reads its small siblings with it; one
    // rewritten through the mount since is read afresh.
    EXPECT_EQ(status_of("printf one > made/a.txt && printf two > made/b.txt && ls made > /dev/null && "
                        "cat made/a.txt > /dev/null && printf 'two, rewritten' > made/b.txt && "
                        "test \"$(cat made/b.txt)\" = 'two, rewritten'"),
              0);
    fs::remove(backing / "seen.txt");
    EXPECT_TRUE(shows("test ! -e seen.txt && ! ls | grep -q seen.txt"));
}

TEST_F(NativeMount, RefusesFoldersThatCannotTakeAMount) {
    fs::create_directories(folder());
    std::ofstream(folder() / ".hidden") << "x";
    const Finished busy = mount_native();
    EXPECT_NE(busy.status, 0);
    EXPECT_NE(busy.err.find("NFS mountpoint must be empty"), std::string::npos) << busy.err;
    fs::remove(folder() / ".hidden");
    fs::permissions(folder(), fs::perms(0775));
    const Finished shared = mount_native();
    EXPECT_NE(shared.err.find("NFS mountpoint must be an owner-only writable directory"), std::string::npos)
        << shared.err;
    const Finished root = run({"mount", "--native", "--destination", "/"});
    EXPECT_NE(root.err.find("NFS destination must differ from its backing directory and cannot be root"),
              std::string::npos)
        << root.err;
    EXPECT_FALSE(listed_in_mount_table(folder()));
}

TEST_F(NativeMount, SetupMakesTheWorkspaceAndMountsItsDrive) {
    const fs::path fresh = root_ / "fresh";
    const Finished set_up = run_at(fresh, {"setup", "--destination", folder().string()});
    ASSERT_EQ(set_up.status, 0) << set_up.err;
    EXPECT_NE(set_up.out.find("\"type\": \"mount\""), std::string::npos) << set_up.out;
    EXPECT_NE(set_up.out.find("\"mode\": \"loopback-nfs-v3\""), std::string::npos) << set_up.out;
    EXPECT_TRUE(fs::exists(fresh / "workspace.sqlite"));
    EXPECT_TRUE(listed_in_mount_table(folder()));
    const Finished unmounted = run_at(fresh, {"unmount", "--destination", folder().string()});
    EXPECT_EQ(unmounted.status, 0) << unmounted.err;
    run_at(fresh, {"shutdown"});
    EXPECT_FALSE(listed_in_mount_table(folder()));

    // A workspace whose keys are under their own passphrase is never mounted by setup.
    const fs::path locked = root_ / "locked";
    ASSERT_EQ(run_at(locked, {"--passphrase-stdin", "init", "--key-provider", "passphrase"}, "a separate passphrase\n")
                  .status,
              0);
    const Finished refused = run_at(locked, {"--passphrase-stdin", "setup", "--destination", folder().string()},
                                    "a separate passphrase\n");
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.err,
              "this workspace uses a separate passphrase; unlock it with olto-drive auth login --passphrase-stdin\n");
    EXPECT_FALSE(listed_in_mount_table(folder()));
}

}  // namespace
