// `mount --native`, `unmount` and `setup` as the real program: the daemon
// serves the backing directory over loopback NFS and our FUSE helper mounts
// that directory, so every edit below travels shell tool → FUSE → backing
// directory → watcher → revision.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "mount_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli_test::Finished;
using cli_test::listed_in_mount_table;
using cli_test::mount_helpers;

// The port the daemon's loopback NFS server listens on: the one listening
// TCP socket of 127.0.0.1 among the daemon's descriptors.
std::uint16_t served_port(pid_t daemon) {
    std::set<std::string> sockets;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(daemon) + "/fd", error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:[")) sockets.insert(target.substr(8, target.size() - 9));
    }
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeouts >> inode;
        if (state == "0A" && local.starts_with("0100007F:") && sockets.contains(inode))
            return static_cast<std::uint16_t>(std::stoul(local.substr(9), nullptr, 16));
    }
    return 0;
}

// Running, or at least not yet ended (an ended child of init may stay a zombie here).
bool alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class NativeMount : public cli_test::NativeMountCommands {
protected:
    // Each shell line below ends before the daemon commits: a commit that
    // lands inside `rm -r` can put back a file the removal already took
    // (the refresh of a synchronized folder races with deletions).
    NativeMount() {
        quiet_ms_ = "3000";
        longest_ms_ = "20000";
    }
    // The backing directory of the one native mount of the test.
    fs::path backing() const {
        for (const auto& item : fs::directory_iterator(workspace() / "mounts")) return item.path();
        return {};
    }
    // Kills the daemon and waits until it is gone for good, and so is the
    // mount helper, which ends on its own when it sees the daemon end (slowly,
    // under a sanitizer). The mount it leaves is dead.
    void kill_daemon_and_helper() const {
        const pid_t killed = daemon_pid();
        ASSERT_EQ(::kill(killed, SIGKILL), 0);
        for (int tries = 0; tries < 500 && ::kill(killed, 0) == 0; ++tries) std::this_thread::sleep_for(10ms);
        for (int tries = 0; tries < 3000 && !mount_helpers(folder()).empty(); ++tries)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(mount_helpers(folder()).empty());
    }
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

    ASSERT_NO_FATAL_FAILURE(kill_daemon_and_helper());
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

// A daemon killed leaves its mount dead: the overview tells it is not
// mounted and why, and unmount detaches it and commits what was written
// before the kill, so that the folder can be mounted again.
TEST_F(NativeMount, ADeadMountIsToldAndUnmountDetachesIt) {
    ASSERT_EQ(mount_native().status, 0);
    shell("echo before > kept.txt");
    ASSERT_TRUE(settles(folder()));
    // Written within the quiet period: the kill comes before its commit.
    shell("echo late > late.txt");
    const pid_t killed = daemon_pid();
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    for (int tries = 0; tries < 500 && ::kill(killed, 0) == 0; ++tries) std::this_thread::sleep_for(10ms);
    // The helper ends with its daemon.
    for (int tries = 0; tries < 600 && status_of("ls > /dev/null 2>&1") == 0; ++tries) std::this_thread::sleep_for(50ms);

    const Finished shown = run({"overview", "--destination", folder().string()});
    ASSERT_EQ(shown.status, 0) << shown.err;
    const auto overview = nlohmann::json::parse(shown.out, nullptr, false);
    ASSERT_TRUE(overview.is_object()) << shown.out;
    EXPECT_EQ(overview["mount"]["native"], false) << shown.out;
    EXPECT_EQ(overview["mount"]["native_ready"], true) << shown.out;
    ASSERT_TRUE(overview["error"].is_string()) << shown.out;
    EXPECT_NE(overview["error"].get<std::string>().find("no longer served: the daemon serving it ended"),
              std::string::npos)
        << shown.out;

    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_NE(unmounted.out.find("native mount was no longer served (the daemon serving it had ended) and is "
                                 "detached; edits committed at revision"),
              std::string::npos)
        << unmounted.out;
    EXPECT_FALSE(listed_in_mount_table(folder()));
    EXPECT_TRUE(fs::is_empty(folder()));
    {
        auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
        ASSERT_TRUE(opened);
        EXPECT_EQ(store_test::tree_view(*opened).at("late.txt"), "file:420:late\n");
    }
    const Finished quiet = run({"overview", "--destination", folder().string()});
    EXPECT_TRUE(nlohmann::json::parse(quiet.out, nullptr, false)["error"].is_null()) << quiet.out;

    const Finished remounted = mount_native();
    ASSERT_EQ(remounted.status, 0) << remounted.err;
    shell("grep -qx before kept.txt && grep -qx late late.txt");
}

// Another workspace's unmount of this one's mount is refused before it
// touches anything: the mount keeps serving and its edits commit here.
TEST_F(NativeMount, AnotherWorkspaceCannotUnmountTheFolder) {
    ASSERT_EQ(mount_native().status, 0);
    shell("echo before > kept.txt");
    ASSERT_TRUE(settles(folder()));

    const fs::path other = other_workspace();
    const Finished refused = run_at(other, {"unmount", "--destination", folder().string()});
    EXPECT_NE(refused.status, 0) << refused.out;
    EXPECT_NE(refused.err.find("directory is mounted by another workspace"), std::string::npos) << refused.err;
    EXPECT_TRUE(listed_in_mount_table(folder()));
    EXPECT_TRUE(fs::exists(folder() / ".olto-drive-mount.json"));

    shell("echo after > after.txt");
    const Finished synced = run({"sync", "--destination", folder().string()});
    ASSERT_EQ(synced.status, 0) << synced.err;
    ASSERT_TRUE(settles(folder()));
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_NE(unmounted.out.find("edits committed at revision"), std::string::npos) << unmounted.out;
    auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
    ASSERT_TRUE(opened);
    EXPECT_EQ(store_test::tree_view(*opened).at("after.txt"), "file:420:after\n");
}

// A folder named with a trailing slash (as a shell completes it) or a "."
// is the same folder: mounted, shown and unmounted as one mount.
TEST_F(NativeMount, EverySpellingOfTheFolderNamesTheOneMount) {
    const std::string plain = folder().string();
    const Finished mounted = run({"mount", "--native", "--destination", plain + "/"});
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    EXPECT_TRUE(listed_in_mount_table(folder()));
    const auto shown = nlohmann::json::parse(run({"overview", "--destination", plain}).out, nullptr, false);
    EXPECT_EQ(shown["mount"]["native"], true) << shown;
    EXPECT_TRUE(shown["error"].is_null()) << shown;
    const Finished unmounted = run({"unmount", "--destination", plain + "/./"});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_FALSE(listed_in_mount_table(folder()));
}

// A dead mount is its workspace's alone: another workspace that once
// mounted the same folder neither takes it nor detaches it, and the owner's
// overview and reconnect still find it.
TEST_F(NativeMount, AnotherWorkspaceNeverTakesADeadMount) {
    const fs::path other = other_workspace();
    const auto other_mounts = [&](const std::string& command) {
        std::vector<std::string> words{command, "--destination", folder().string()};
        if (command == "mount") words.insert(words.begin() + 1, "--native");
        return run_at(other, std::move(words));
    };
    ASSERT_EQ(other_mounts("mount").status, 0);
    ASSERT_EQ(other_mounts("unmount").status, 0);
    ASSERT_EQ(mount_native().status, 0);
    shell("echo before > kept.txt");
    ASSERT_TRUE(settles(folder()));
    ASSERT_NO_FATAL_FAILURE(kill_daemon_and_helper());

    for (const char* command : {"mount", "unmount"}) {
        const Finished refused = other_mounts(command);
        EXPECT_NE(refused.status, 0) << command << ": " << refused.out;
        EXPECT_NE(refused.err.find("directory is mounted by another workspace"), std::string::npos) << refused.err;
    }
    EXPECT_TRUE(listed_in_mount_table(folder()));
    EXPECT_TRUE(mount_helpers(folder()).empty());
    const auto overview_of = [&](const fs::path& workspace) {
        return nlohmann::json::parse(run_at(workspace, {"overview", "--destination", folder().string()}).out, nullptr,
                                     false);
    };
    const auto seen_by_other = overview_of(other);
    EXPECT_EQ(seen_by_other["mount"]["native"], false) << seen_by_other;
    const auto seen_by_owner = overview_of(workspace());
    EXPECT_EQ(seen_by_owner["mount"]["native"], false) << seen_by_owner;
    EXPECT_NE(seen_by_owner["error"].dump().find("no longer served"), std::string::npos) << seen_by_owner;

    const Finished remounted = mount_native();
    ASSERT_EQ(remounted.status, 0) << remounted.err;
    shell("grep -qx before kept.txt");
    const auto served = overview_of(workspace());
    EXPECT_EQ(served["mount"]["native"], true) << served;
    EXPECT_EQ(overview_of(other)["mount"]["native"], false);
    ASSERT_EQ(run({"unmount", "--destination", folder().string()}).status, 0);
    EXPECT_FALSE(listed_in_mount_table(folder()));
}

// A mount this workspace did not make, stacked over its native mount (live
// or dead): unmount (and a remount over the dead one) refuses and leaves
// both as they are, never saying it detached anything; once that mount is
// gone, unmount acts on its own.
TEST_F(NativeMount, UnmountLeavesAMountStackedOverItsOwnAlone) {
    ASSERT_EQ(mount_native().status, 0);
    shell("echo before > kept.txt");
    ASSERT_TRUE(settles(folder()));
    const fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    const std::string bind = "mount --bind '" + elsewhere.string() + "' '" + folder().string() + "' 2>/dev/null";
    const std::string unbind = "umount '" + folder().string() + "'";
    if (std::system(bind.c_str()) != 0) GTEST_SKIP() << "needs to bind-mount a directory (root)";
    const auto mounts_at_folder = [&] {
        std::ifstream table("/proc/self/mountinfo");
        int count = 0;
        for (std::string line; std::getline(table, line);)
            if (line.find(" " + folder().string() + " ") != std::string::npos) ++count;
        return count;
    };
    ASSERT_EQ(mounts_at_folder(), 2);

    const auto refused_untouched = [&](const char* state) {
        SCOPED_TRACE(state);
        const Finished refused = run({"unmount", "--destination", folder().string()});
        EXPECT_NE(refused.status, 0) << refused.out;
        EXPECT_EQ(refused.out.find("detached"), std::string::npos) << refused.out;
        EXPECT_NE(refused.err.find("is stacked over its native mount"), std::string::npos) << refused.err;
        EXPECT_EQ(mounts_at_folder(), 2);
    };
    refused_untouched("over a live mount");
    ASSERT_EQ(std::system(unbind.c_str()), 0);
    shell("grep -qx before kept.txt && echo after > after.txt");
    ASSERT_TRUE(settles(folder()));

    ASSERT_EQ(std::system(bind.c_str()), 0);
    ASSERT_NO_FATAL_FAILURE(kill_daemon_and_helper());
    refused_untouched("over a dead mount");
    const Finished remount = mount_native();
    EXPECT_NE(remount.status, 0) << remount.out;
    EXPECT_NE(remount.err.find("is stacked over its native mount"), std::string::npos) << remount.err;
    EXPECT_EQ(mounts_at_folder(), 2);
    ASSERT_EQ(std::system(unbind.c_str()), 0);
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_NE(unmounted.out.find("no longer served"), std::string::npos) << unmounted.out;
    EXPECT_EQ(mounts_at_folder(), 0);
}

// Busy processes that keep every core loaded while they live.
class CpuLoad {
public:
    explicit CpuLoad(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t busy = ::fork();
            if (busy == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
                ::_exit(1);
            }
            if (busy > 0) busy_.push_back(busy);
        }
    }
    ~CpuLoad() {
        for (const pid_t busy : busy_) ::kill(busy, SIGKILL);
        for (const pid_t busy : busy_) ::waitpid(busy, nullptr, 0);
    }
    CpuLoad(const CpuLoad&) = delete;
    CpuLoad& operator=(const CpuLoad&) = delete;

private:
    std::vector<pid_t> busy_;
};

// A file made the moment `mount --native` answers goes through the mount,
// never into the folder beneath it, however loaded the machine.
TEST_F(NativeMount, AFileMadeTheMomentTheMountAnswersReachesTheStore) {
    const CpuLoad load(3);
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Finished mounted = mount_native();
        ASSERT_EQ(mounted.status, 0) << mounted.err;
        const std::string name = "made-" + std::to_string(round) + ".txt";
        {
            std::ofstream made(folder() / name);
            made << round << "\n";
            ASSERT_TRUE(made.flush());
        }
        const Finished unmounted = run({"unmount", "--destination", folder().string()});
        ASSERT_EQ(unmounted.status, 0) << unmounted.err;
        ASSERT_NE(unmounted.out.find("edits committed at revision " + std::to_string(round + 1)), std::string::npos)
            << unmounted.out;
        ASSERT_TRUE(fs::is_empty(folder())) << name << " landed beneath the mount";
    }
    auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
    ASSERT_TRUE(opened);
    const auto tree = store_test::tree_view(*opened);
    for (int round = 0; round < kRounds; ++round)
        EXPECT_EQ(tree.count("made-" + std::to_string(round) + ".txt"), 1U) << round;
}

// A lazy detach would leave the programs inside with I/O errors: the
// unmount fails instead, and the mount stays as it was.
TEST_F(NativeMount, UnmountOfAFolderInUseFailsAndTheMountStays) {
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

    shell("echo inside > inside.txt");
    const Finished busy = run({"unmount", "--destination", folder().string()});
    EXPECT_NE(busy.status, 0);
    EXPECT_NE(busy.err.find("native unmount failed: "), std::string::npos) << busy.err;
    EXPECT_NE(busy.err.find("busy"), std::string::npos) << busy.err;
    EXPECT_TRUE(listed_in_mount_table(folder()));
    // Still registered, served and watched.
    shell("grep -qx inside inside.txt && echo after > after.txt");
    const Finished synced = run({"sync", "--destination", folder().string()});
    EXPECT_EQ(synced.status, 0) << synced.err;
    EXPECT_NE(synced.out.find("Local edits committed and native mount refreshed."), std::string::npos) << synced.out;

    ::close(input[1]);
    ::waitpid(shell_pid, nullptr, 0);
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    EXPECT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_NE(unmounted.out.find("native mount unmounted;"), std::string::npos) << unmounted.out;
    EXPECT_FALSE(listed_in_mount_table(folder()));
    auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
    ASSERT_TRUE(opened);
    EXPECT_EQ(store_test::tree_view(*opened).at("after.txt"), "file:420:after\n");
}

// A program only passing through the folder (here a shell that leaves it
// after a fifth of a second) holds the unmount back for a moment, no more.
TEST_F(NativeMount, AProgramPassingThroughTheFolderDoesNotFailItsUnmount) {
    ASSERT_EQ(mount_native().status, 0);
    const pid_t passing = ::fork();
    ASSERT_GE(passing, 0);
    if (passing == 0) {
        if (::chdir(folder().c_str()) != 0) ::_exit(1);
        ::execl("/bin/sh", "sh", "-c", "sleep 0.2", static_cast<char*>(nullptr));
        ::_exit(1);
    }
    const fs::path cwd = "/proc/" + std::to_string(passing) + "/cwd";
    std::error_code unreadable;
    for (int i = 0; i < 200 && fs::read_symlink(cwd, unreadable) != folder(); ++i) std::this_thread::sleep_for(5ms);
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ::waitpid(passing, nullptr, 0);
    EXPECT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_FALSE(listed_in_mount_table(folder()));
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
    // The kernel keeps names, missing ones too, and attributes it saw
    // moments ago: changes made beside the mount since must still win soon.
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
    // A file read through the mount, then rewritten through it, is read afresh.
    EXPECT_EQ(status_of("printf one > made/a.txt && printf two > made/b.txt && ls made > /dev/null && "
                        "cat made/a.txt > /dev/null && printf 'two, rewritten' > made/b.txt && "
                        "test \"$(cat made/b.txt)\" = 'two, rewritten'"),
              0);
    // A file held open through the mount sees a rewrite of the same size
    // beside it: its cached pages go once its attributes are read again.
    {
        shell("printf 'kept open, v1' > open.txt");
        const int fd = ::open((folder() / "open.txt").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const auto read_back = [&] {
            char text[32];
            const ssize_t got = ::pread(fd, text, sizeof text, 0);
            return std::string(text, got > 0 ? static_cast<std::size_t>(got) : 0);
        };
        EXPECT_EQ(read_back(), "kept open, v1");
        std::ofstream(backing / "open.txt") << "kept open, v2";
        bool seen = false;
        for (int i = 0; i < 200 && !seen; ++i) {
            seen = read_back() == "kept open, v2";
            if (!seen) std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(seen);
        ::close(fd);
    }
    fs::remove(backing / "seen.txt");
    EXPECT_TRUE(shows("test ! -e seen.txt && ! ls | grep -q seen.txt"));
}

// Readers, writers and appenders of one file at once, in either order, and
// a copy within the mount: the kernel may pass an open file's reads and
// writes straight to the backing file, and every open of that file must
// agree on it.
TEST_F(NativeMount, OpenFilesOfOneFileAgreeWhateverOpensFirst) {
    ASSERT_EQ(mount_native().status, 0);
    const fs::path path = folder() / "shared.txt";
    const auto read_at = [](int fd, std::size_t size) {
        std::string text(size, '\0');
        const ssize_t got = ::pread(fd, text.data(), size, 0);
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return text;
    };
    for (const bool reader_first : {true, false}) {
        SCOPED_TRACE(reader_first ? "reader first" : "writer first");
        shell("printf 'start' > shared.txt");
        int reader = -1;
        if (reader_first) reader = ::open(path.c_str(), O_RDONLY);
        const int writer = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(writer, 0) << std::strerror(errno);
        if (!reader_first) reader = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(reader, 0) << std::strerror(errno);
        const int appender = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(appender, 0) << std::strerror(errno);
        ASSERT_EQ(::write(writer, "written", 7), 7);
        ASSERT_EQ(::write(appender, "+tail", 5), 5);
        EXPECT_EQ(read_at(reader, 64), "written+tail");
        for (const int fd : {reader, writer, appender}) EXPECT_EQ(::close(fd), 0);
        EXPECT_EQ(file_text(backing() / "shared.txt"), "written+tail");
    }
    // A file written through a mapping, then copied within the mount.
    {
        const int fd = ::open((folder() / "mapped.bin").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 8192), 0);
        void* map = ::mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(map, MAP_FAILED);
        std::memcpy(static_cast<char*>(map) + 4096, "mapped", 6);
        EXPECT_EQ(::msync(map, 8192, MS_SYNC), 0);
        ::munmap(map, 8192);
        ::close(fd);
    }
    shell("cp mapped.bin copied.bin");
    const std::string copied = file_text(backing() / "copied.bin");
    ASSERT_EQ(copied.size(), 8192U);
    EXPECT_EQ(copied.substr(4096, 6), "mapped");
}

TEST_F(NativeMount, RefusesFoldersThatCannotTakeAMount) {
    fs::create_directories(folder());
    std::ofstream(folder() / ".hidden") << "x";
    const Finished busy = mount_native();
    EXPECT_NE(busy.status, 0);
    EXPECT_NE(busy.err.find("the mount folder " + folder().string() +
                            " must be empty: move its files elsewhere or choose another folder"),
              std::string::npos)
        << busy.err;
    fs::remove(folder() / ".hidden");
    fs::permissions(folder(), fs::perms(0775));
    const Finished shared = mount_native();
    EXPECT_NE(shared.err.find("the mount folder must be an owner-only writable directory"), std::string::npos)
        << shared.err;
    const Finished root = run({"mount", "--native", "--destination", "/"});
    EXPECT_NE(root.err.find("the mount folder must differ from its backing directory and cannot be root"),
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

// A first setup that made the workspace but could not keep the owner's
// credential (a keyring prompt dismissed; here a file in the way of its
// folder) is finished by the next one, which mounts the drive.
TEST_F(NativeMount, ASetupThatCouldNotStoreTheCredentialIsFinishedByTheNext) {
    const fs::path config = root_ / "home/.config/olto-drive";
    fs::remove_all(config);
    std::ofstream(config) << "in the way";
    const fs::path fresh = root_ / "fresh";
    const Finished stopped = run_at(fresh, {"setup", "--destination", folder().string()});
    EXPECT_EQ(stopped.status, 1);
    EXPECT_TRUE(fs::exists(fresh / "workspace.sqlite"));
    EXPECT_FALSE(listed_in_mount_table(folder()));

    fs::remove(config);
    const Finished finished = run_at(fresh, {"setup", "--destination", folder().string()});
    ASSERT_EQ(finished.status, 0) << finished.err;
    EXPECT_TRUE(listed_in_mount_table(folder()));
    EXPECT_EQ(fs::file_size(config / "local-owner"), 64u);
    EXPECT_EQ(run_at(fresh, {"unmount", "--destination", folder().string()}).status, 0);
    run_at(fresh, {"shutdown"});
}

// Programs act on these errors (rm -r, mv, editors saving under a new
// name): they must not arrive as I/O errors.
TEST_F(NativeMount, ProgramsInTheMountSeeTheErrorsTheyActOn) {
    ASSERT_EQ(mount_native().status, 0);
    shell("mkdir -p full/inside other/kept");
    errno = 0;
    EXPECT_NE(::rmdir((folder() / "full").c_str()), 0);
    EXPECT_EQ(errno, ENOTEMPTY) << std::strerror(errno);
    errno = 0;
    EXPECT_NE(::rename((folder() / "other").c_str(), (folder() / "full").c_str()), 0);
    EXPECT_EQ(errno, ENOTEMPTY) << std::strerror(errno);
    const fs::path long_name = folder() / std::string(300, 'n');
    errno = 0;
    EXPECT_LT(::open(long_name.c_str(), O_WRONLY | O_CREAT, 0644), 0);
    EXPECT_EQ(errno, ENAMETOOLONG) << std::strerror(errno);
    errno = 0;
    EXPECT_NE(::mkdir(long_name.c_str(), 0755), 0);
    EXPECT_EQ(errno, ENAMETOOLONG) << std::strerror(errno);
    EXPECT_TRUE(fs::exists(folder() / "full" / "inside"));
    EXPECT_TRUE(fs::exists(folder() / "other" / "kept"));
}

// A descriptor still open on a removed file writes into that file, as in a
// local folder, never into the file made at its path since.
TEST_F(NativeMount, ADescriptorOfARemovedFileNeverWritesIntoTheFileMadeAtItsPath) {
    ASSERT_EQ(mount_native().status, 0);
    const fs::path path = folder() / "a.txt";
    const int old_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(old_fd, 0);
    ASSERT_EQ(::write(old_fd, "old", 3), 3);
    ASSERT_EQ(::fsync(old_fd), 0);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    shell("printf new > a.txt");
    for (int i = 0; i < 200 && file_text(backing() / "a.txt") != "new"; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(file_text(backing() / "a.txt"), "new");

    ASSERT_EQ(::pwrite(old_fd, "written late", 12, 0), 12);
    EXPECT_EQ(::fsync(old_fd), 0);
    char back[12];
    EXPECT_EQ(::pread(old_fd, back, sizeof back, 0), 12);
    EXPECT_EQ(std::string(back, sizeof back), "written late");
    ::close(old_fd);
    EXPECT_EQ(file_text(backing() / "a.txt"), "new");
    EXPECT_EQ(file_text(path), "new");
}

// Each connection may hold a record of up to 1 MiB while it arrives: a
// local program opening hundreds that never finish one gets only its share.
TEST_F(NativeMount, ThePeersConnectionsPastTheirShareAreClosed) {
    ASSERT_EQ(mount_native().status, 0);
    const std::uint16_t port = served_port(daemon_pid());
    ASSERT_NE(port, 0);
    std::vector<int> greedy;
    std::vector<char> half_record(4 + (512 << 10), 0);
    const std::uint32_t mark = htonl(0x80000000U | (1U << 20));
    std::memcpy(half_record.data(), &mark, 4);
    for (int i = 0; i < 400; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        (void)::send(fd, half_record.data(), half_record.size(), MSG_NOSIGNAL);
        greedy.push_back(fd);
    }
    const auto closed = [&] {
        int count = 0;
        char byte;
        for (const int fd : greedy) {
            pollfd waiting{fd, POLLIN, 0};
            if (::poll(&waiting, 1, 0) > 0 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) ++count;
        }
        return count;
    };
    for (int i = 0; i < 200 && closed() < 400 - 32; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_GE(closed(), 400 - 32);
    for (const int fd : greedy) ::close(fd);
    // The mount goes on working once they are gone.
    shell("echo still > still.txt && grep -qx still still.txt");
}

// A helper killed: the daemon sees it end. Its folder unmounted by hand, the
// mount is forgotten, so that the folder can be mounted again at once and
// nothing waits on it; left mounted, the folder is served again.
TEST_F(NativeMount, AMountWhoseHelperEndedIsForgottenOrServedAgain) {
    for (const bool by_hand : {true, false}) {
        SCOPED_TRACE(by_hand ? "unmounted by hand" : "left mounted");
        const Finished mounted = mount_native();
        ASSERT_EQ(mounted.status, 0) << mounted.err;
        shell("echo kept > kept.txt");
        for (int i = 0; i < 200 && file_text(backing() / "kept.txt") != "kept\n"; ++i) std::this_thread::sleep_for(50ms);
        const auto helpers = mount_helpers(folder());
        ASSERT_EQ(helpers.size(), 1U);
        // Held still meanwhile, so that the unmount by hand comes first.
        ASSERT_EQ(::kill(daemon_pid(), SIGSTOP), 0);
        ASSERT_EQ(::kill(helpers.begin()->first, SIGKILL), 0);
        const int by_hand_status =
            by_hand ? std::system(("fusermount3 -u '" + folder().string() + "'").c_str()) : 0;
        ASSERT_EQ(::kill(daemon_pid(), SIGCONT), 0);
        ASSERT_EQ(by_hand_status, 0);

        if (by_hand) {
            Finished again = mount_native();
            for (int i = 0; i < 100 && again.status != 0; ++i) {
                std::this_thread::sleep_for(100ms);
                again = mount_native();
            }
            ASSERT_EQ(again.status, 0) << again.err;
        } else {
            // Killed and left mounted: the daemon serves the folder again by itself.
            for (int i = 0; i < 200 && status_of("grep -qx kept kept.txt") != 0; ++i) std::this_thread::sleep_for(50ms);
        }
        shell("grep -qx kept kept.txt");
        const auto started = std::chrono::steady_clock::now();
        const Finished unmounted = run({"unmount", "--destination", folder().string()});
        ASSERT_EQ(unmounted.status, 0) << unmounted.err;
        EXPECT_FALSE(listed_in_mount_table(folder()));
        // Generous for slow builds: a wait on the dead mount would never end.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "nothing waits on the dead mount";
    }
}

// A daemon whose last native mount ended by itself (unmounted by hand)
// stops for idleness: no request comes to wake it, so the mount's end must.
TEST_F(NativeMount, ADaemonWhoseLastMountEndedByItselfStopsWhenIdle) {
    const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(output, 0);
    const pid_t daemon = cli_test::start_program(
        {"--workspace", workspace().string(), "daemon", "--idle-seconds", "5"},
        {"HOME=" + (root_ / "home").string(), "OLTO_DRIVE_AUTH_FILE=1", "PATH=/usr/bin:/bin"}, output);
    ::close(output);
    for (int i = 0; i < 500 && daemon_pid() != daemon; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(daemon_pid(), daemon);
    const Finished mounted = mount_native();
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    ASSERT_EQ(daemon_pid(), daemon) << "the mount is held by the daemon started here";
    ASSERT_EQ(std::system(("fusermount3 -u '" + folder().string() + "'").c_str()), 0);

    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 600 && ended == 0; ++i) {
        std::this_thread::sleep_for(100ms);
        ended = ::waitpid(daemon, &status, WNOHANG);
    }
    EXPECT_EQ(ended, daemon) << "the daemon stayed up with nothing to keep it";
    if (ended != daemon) {
        run({"shutdown"});
        ::waitpid(daemon, &status, 0);
    }
    EXPECT_FALSE(listed_in_mount_table(folder()));
}

// The box list reads whose mounts are there from the mount table alone: a
// mount whose helper is held still (hung) does not hold up the list.
TEST_F(NativeMount, TheBoxListAnswersWhileAMountsHelperIsHeldStill) {
    const fs::path home = root_ / "home";
    const fs::path box = home / ".quenlatch/workspace";
    const fs::path drive = home / "OltoDrive";
    others_.push_back(box);
    ASSERT_EQ(run_at(box, {"init"}).status, 0);
    fs::create_directories(drive);
    const Finished mounted = run_at(box, {"mount", "--native", "--destination", drive.string()});
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    const auto helpers = mount_helpers(drive);
    ASSERT_EQ(helpers.size(), 1U);

    const fs::path listed = root_ / "boxes.json";
    ASSERT_EQ(::kill(helpers.begin()->first, SIGSTOP), 0);
    const int status = std::system(("HOME='" + home.string() + "' OLTO_DRIVE_AUTH_FILE=1 timeout 30 '" +
                                    OLTO_DRIVE_BINARY + "' boxes list > '" + listed.string() + "'")
                                       .c_str());
    ASSERT_EQ(::kill(helpers.begin()->first, SIGCONT), 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "124: the list waited on the held mount";
    const auto boxes = nlohmann::json::parse(file_text(listed), nullptr, false);
    ASSERT_TRUE(boxes.contains("data")) << file_text(listed);
    EXPECT_EQ(boxes["data"]["boxes"][0]["mounted"], true) << boxes;
    EXPECT_EQ(run_at(box, {"unmount", "--destination", drive.string()}).status, 0);
}

// A helper that does not end after its folder is unmounted (stopped here)
// is ended by the daemon: no process is left holding /dev/fuse.
TEST_F(NativeMount, TheHelperIsGoneOnceUnmountAnswers) {
    ASSERT_EQ(mount_native().status, 0);
    const auto helpers = mount_helpers(folder());
    ASSERT_EQ(helpers.size(), 1U);
    const pid_t helper = helpers.begin()->first;
    ASSERT_EQ(::kill(helper, SIGSTOP), 0);
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    EXPECT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_FALSE(alive(helper));
    if (alive(helper)) {
        ::kill(helper, SIGKILL);
    }

    // An ordinary unmount leaves no helper behind either.
    ASSERT_EQ(mount_native().status, 0);
    const auto next = mount_helpers(folder());
    ASSERT_EQ(next.size(), 1U);
    ASSERT_EQ(run({"unmount", "--destination", folder().string()}).status, 0);
    EXPECT_FALSE(alive(next.begin()->first));
}

// Where even the hard limit is reached (here the helper's is lowered), the
// file that does not fit fails with "Too many open files"; the mount goes
// on serving, takes files again once others are removed, and commits.
TEST_F(NativeMount, AtItsLimitOfOpenFilesTheMountRefusesAFileAndGoesOnServing) {
    ASSERT_EQ(mount_native().status, 0);
    const auto helpers = mount_helpers(folder());
    ASSERT_EQ(helpers.size(), 1U);
    const rlimit tight{256, 256};
    ASSERT_EQ(::prlimit(helpers.begin()->first, RLIMIT_NOFILE, &tight, nullptr), 0);
    shell("mkdir many");
    const auto make = [&](const std::string& name) {
        const int fd = ::open((folder() / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        const bool written = ::write(fd, name.data(), name.size()) == static_cast<ssize_t>(name.size());
        return ::close(fd) == 0 && written;
    };
    // More files than its limit: the helper lets the descriptors of those
    // not in use go.
    int made = 0;
    while (made < 1000 && make("many/f" + std::to_string(made))) ++made;
    ASSERT_EQ(made, 1000) << std::strerror(errno);
    // With no descriptor free the mount refuses to open the folder, and is
    // alive all the same.
    {
        const rlimit none_free{3, tight.rlim_max};
        ASSERT_EQ(::prlimit(helpers.begin()->first, RLIMIT_NOFILE, &none_free, nullptr), 0);
        DIR* opened = ::opendir(folder().c_str());
        const int error = errno;
        EXPECT_EQ(opened, nullptr);
        if (opened != nullptr) ::closedir(opened);
        EXPECT_EQ(error, EMFILE) << std::strerror(error);
        const Finished shown = run({"overview", "--destination", folder().string()});
        ASSERT_EQ(::prlimit(helpers.begin()->first, RLIMIT_NOFILE, &tight, nullptr), 0);
        ASSERT_EQ(shown.status, 0) << shown.err;
        const auto overview = nlohmann::json::parse(shown.out, nullptr, false);
        EXPECT_EQ(overview["mount"]["native"], true) << shown.out;
        EXPECT_TRUE(overview["error"].is_null()) << shown.out;
    }

    for (int i = 0; i < 100; ++i) ASSERT_EQ(::unlink((folder() / ("many/f" + std::to_string(i))).c_str()), 0);
    // The kernel lets the removed files go a moment later.
    bool taken = false;
    for (int i = 0; i < 200 && !(taken = make("after.txt")); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(taken);
    EXPECT_EQ(file_text(folder() / "many/f100"), "many/f100");

    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
    ASSERT_TRUE(opened);
    const auto tree = store_test::tree_view(*opened);
    EXPECT_EQ(tree.at("after.txt"), "file:420:after.txt");
    EXPECT_EQ(tree.at("many/f" + std::to_string(made - 1)), "file:420:many/f" + std::to_string(made - 1));
    EXPECT_FALSE(tree.contains("many/f0"));
}

// A desktop session starts programs with a soft limit of 1,024 open files,
// and a mount holds one descriptor per file the kernel knows: trees of far
// more files than that, written at once, must all arrive and commit.
class NativeMountUnderADesktopLimit : public NativeMount {
protected:
    static constexpr rlim_t kDesktopLimit = 1024;
    void SetUp() override {
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved_), 0);
        if (saved_.rlim_max < 8192) GTEST_SKIP() << "needs a hard limit of open files above the files written";
        // Inherited by the daemon the commands below start, and its helper.
        rlimit desktop = saved_;
        desktop.rlim_cur = kDesktopLimit;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &desktop), 0);
        NativeMount::SetUp();
    }
    ~NativeMountUnderADesktopLimit() override { ::setrlimit(RLIMIT_NOFILE, &saved_); }

    rlimit saved_{};
};

TEST_F(NativeMountUnderADesktopLimit, TreesOfThousandsOfFilesWrittenAtOnceAllArriveAndCommit) {
    constexpr int kTrees = 10;
    constexpr int kFiles = 600;
    ASSERT_EQ(mount_native().status, 0);
    shell("pids=; for t in $(seq 1 " + std::to_string(kTrees) + "); do (mkdir tree$t && cd tree$t && for i in $(seq 1 " +
          std::to_string(kFiles) + "); do echo \"$t $i\" > f$i || exit 1; done) & pids=\"$pids $!\"; done; "
          "for p in $pids; do wait $p || exit 1; done");
    const auto name = [](int tree, int file) {
        return "tree" + std::to_string(tree) + "/f" + std::to_string(file);
    };
    const auto text = [](int tree, int file) { return std::to_string(tree) + " " + std::to_string(file) + "\n"; };
    for (int tree = 1; tree <= kTrees; ++tree)
        for (int file = 1; file <= kFiles; ++file) ASSERT_EQ(file_text(folder() / name(tree, file)), text(tree, file));

    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_NE(unmounted.out.find("edits committed at revision"), std::string::npos) << unmounted.out;
    auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
    ASSERT_TRUE(opened);
    const auto tree_view = store_test::tree_view(*opened);
    for (int tree = 1; tree <= kTrees; ++tree)
        for (int file = 1; file <= kFiles; ++file) {
            const auto found = tree_view.find(name(tree, file));
            ASSERT_NE(found, tree_view.end()) << name(tree, file);
            EXPECT_EQ(found->second, "file:420:" + text(tree, file)) << name(tree, file);
        }
}

}  // namespace
