// A native mount that loses what serves it, as the real program, daemon and
// FUSE helper: its helper killed, or its daemon killed and the folder
// mounted again. Every save a program was told had succeeded reaches the
// store, and the folder serves again; and a native mount's revisions leave
// the machine in the background as a synchronized folder's do.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "mount_fixture.hpp"
#include "store/s3rver_peer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli_test::Finished;
using cli_test::listed_in_mount_table;
using cli_test::mount_helpers;

// Saves numbered files into a folder one after the other, as an editor
// would (written, flushed to disk, closed); keeps the numbers of those that
// were told they succeeded.
class Saver {
public:
    explicit Saver(fs::path folder) : folder_(std::move(folder)), thread_([this] { run(); }) {}
    ~Saver() { stop(); }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::set<int> acknowledged() const {
        const std::lock_guard lock(mutex_);
        return acknowledged_;
    }
    static std::string name(int number) { return "save-" + std::to_string(number) + ".txt"; }
    static std::string text(int number) { return "saved " + std::to_string(number) + "\n"; }

private:
    void run() {
        for (int number = 0; !stopping_; ++number) {
            const std::string content = text(number);
            const int fd = ::open((folder_ / name(number)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            bool saved = fd >= 0 && ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
                         ::fsync(fd) == 0;
            if (fd >= 0) saved = ::close(fd) == 0 && saved;
            if (saved) {
                const std::lock_guard lock(mutex_);
                acknowledged_.insert(number);
            }
            std::this_thread::sleep_for(5ms);
        }
    }

    fs::path folder_;
    mutable std::mutex mutex_;
    std::set<int> acknowledged_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class NativeMountRecovery : public cli_test::NativeMountCommands {
protected:
    // A helper other than `gone` serves the folder within a while.
    bool served_again(pid_t gone) const {
        for (int tries = 0; tries < 600; ++tries) {
            const auto helpers = mount_helpers(folder());
            struct stat status {};
            if (!helpers.empty() && !helpers.contains(gone) && listed_in_mount_table(folder()) &&
                ::stat(folder().c_str(), &status) == 0)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The store's tree once the folder is unmounted (which commits it).
    store_test::FlatTree committed_after_unmount() const {
        const Finished unmounted = run({"unmount", "--destination", folder().string()});
        EXPECT_EQ(unmounted.status, 0) << unmounted.err;
        auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
        EXPECT_TRUE(opened);
        return opened ? store_test::tree_view(*opened) : store_test::FlatTree{};
    }
    static void expect_every_save_in(const store_test::FlatTree& tree, const std::set<int>& acknowledged) {
        for (const int number : acknowledged) {
            const auto found = tree.find(Saver::name(number));
            ASSERT_NE(found, tree.end()) << Saver::name(number) << " was saved and is not in the store";
            EXPECT_EQ(found->second, "file:420:" + Saver::text(number));
        }
    }
    std::string log_text() const {
        std::ifstream in(workspace() / "daemon.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(NativeMountRecovery, AKilledHelperIsReplacedAndNoSaveIsLost) {
    ASSERT_EQ(mount_native().status, 0);
    Saver saver(folder());
    std::this_thread::sleep_for(300ms);
    const auto helpers = mount_helpers(folder());
    ASSERT_EQ(helpers.size(), 1U);
    const pid_t killed = helpers.begin()->first;
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    EXPECT_TRUE(served_again(killed));
    // Saved through the new mount too.
    std::this_thread::sleep_for(300ms);
    saver.stop();
    shell("echo after > after.txt");
    const auto acknowledged = saver.acknowledged();
    ASSERT_FALSE(acknowledged.empty());

    const auto tree = committed_after_unmount();
    expect_every_save_in(tree, acknowledged);
    EXPECT_EQ(tree.count("after.txt"), 1U);
    EXPECT_NE(log_text().find("ended; the folder is served again"), std::string::npos) << log_text();
}

// After a kill -9 of the daemon its mount is dead; the next `mount --native`
// detaches it and mounts again, and whatever is saved into the plain folder
// between the two is taken into the drive, never hidden nor a refusal.
TEST_F(NativeMountRecovery, SavesMadeWhileAKilledDaemonsMountIsReplacedReachTheStore) {
    ASSERT_EQ(mount_native().status, 0);
    shell("echo before > kept.txt");
    ASSERT_TRUE(settles(folder()));
    const pid_t daemon = daemon_pid();
    ASSERT_EQ(::kill(daemon, SIGKILL), 0);
    for (int tries = 0; tries < 3000 && !mount_helpers(folder()).empty(); ++tries) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(mount_helpers(folder()).empty());

    // The moment between the dead mount's detach and the new mount, held open.
    ASSERT_EQ(std::system(("fusermount3 -u -z '" + folder().string() + "'").c_str()), 0);
    shell("mkdir -p notes && echo landed > notes/landed.txt && echo other > kept.txt");
    Saver saver(folder());
    const Finished remounted = mount_native();
    ASSERT_EQ(remounted.status, 0) << remounted.err;
    std::this_thread::sleep_for(300ms);
    saver.stop();
    shell("grep -qx landed notes/landed.txt && grep -qx before kept.txt && grep -qx other 'kept (saved while unmounted).txt'");

    const auto tree = committed_after_unmount();
    expect_every_save_in(tree, saver.acknowledged());
    EXPECT_EQ(tree.at("notes/landed.txt"), "file:420:landed\n");
    EXPECT_EQ(tree.at("kept.txt"), "file:420:before\n");
    EXPECT_EQ(tree.at("kept (saved while unmounted).txt"), "file:420:other\n");
    EXPECT_NE(log_text().find("while it was not mounted are taken into the drive"), std::string::npos) << log_text();
}

TEST_F(NativeMountRecovery, ANativeMountsEditIsPublishedWithoutASync) {
    store_test::S3rverPeer peer(root_ / "s3rver", "snapshots");
    ASSERT_TRUE(peer.available()) << "s3rver did not start: " << peer.startup_output();
    // The bucket's address is kept with its settings: later commands need no environment of their own.
    const Finished connected = cli_test::run_program(
        {"--workspace", workspace().string(), "cloud", "connect", "--account-id", "account", "--bucket", "snapshots",
         "--credentials-stdin"},
        {"HOME=" + (root_ / "home").string(), "OLTO_DRIVE_AUTH_FILE=1", "OLTO_DRIVE_OBJECT_STORE_URL=" + peer.base_url()},
        R"({"access_key_id": "S3RVER", "secret_access_key": "S3RVER"})");
    ASSERT_EQ(connected.status, 0) << connected.err;
    ASSERT_EQ(mount_native().status, 0);
    shell("echo published > edited.txt");

    bool published = false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!published && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(300ms);
        const Finished status = run({"cloud", "status"});
        if (status.status != 0) continue;
        const auto snapshot = nlohmann::json::parse(status.out, nullptr, false)["snapshot"];
        published = snapshot.is_object() && snapshot["head_revision"].get<std::uint64_t>() >= 1;
    }
    EXPECT_TRUE(published) << "the mount's revision never reached the bucket";
    run({"unmount", "--destination", folder().string()});
}

// The workspace directory moved away while its drive is mounted: `setup`
// makes no new workspace over the folder, and one made at the same path by
// hand never calls the old workspace's mount its own.
TEST_F(NativeMountRecovery, AWorkspaceMadeAgainAtTheSamePathNeverCallsTheOldMountItsOwn) {
    ASSERT_EQ(mount_native().status, 0);
    const fs::path moved = root_ / "ws-moved";
    fs::rename(workspace(), moved);
    // `setup` makes no workspace over it.
    const Finished set_up = run({"setup", "--destination", folder().string()});
    EXPECT_NE(set_up.status, 0);
    EXPECT_NE(set_up.err.find("directory is mounted by another workspace"), std::string::npos) << set_up.err;
    EXPECT_FALSE(fs::exists(workspace() / "workspace.sqlite"));
    ASSERT_EQ(run({"init"}).status, 0);
    ASSERT_EQ(run({"auth", "login", "--passphrase-stdin"}, "local owner credential\n").status, 0);
    // Tried twice: the first attempt leaves the new workspace a backing directory for the folder.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Finished refused = mount_native();
        EXPECT_NE(refused.status, 0);
        EXPECT_NE(refused.err.find("directory is mounted by another workspace"), std::string::npos) << refused.err;
        const Finished shown = run({"overview", "--destination", folder().string()});
        ASSERT_EQ(shown.status, 0) << shown.err;
        EXPECT_EQ(nlohmann::json::parse(shown.out, nullptr, false)["mount"]["native"], false) << shown.out;
    }
    EXPECT_TRUE(listed_in_mount_table(folder()));
    // The old daemon, found by its moved lock, ends with its mount.
    pid_t old_daemon = 0;
    std::ifstream(moved / "daemon.lock") >> old_daemon;
    ASSERT_GT(old_daemon, 0);
    ::kill(old_daemon, SIGTERM);
    for (int tries = 0; tries < 500 && ::kill(old_daemon, 0) == 0; ++tries) std::this_thread::sleep_for(10ms);
}

}  // namespace
