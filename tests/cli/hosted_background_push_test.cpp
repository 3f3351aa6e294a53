// A mounted folder's edit reaches the hosted drive by itself, with no `sync`:
// the real program, the daemon it starts and the fake hosted service, for a
// synchronized folder and a native mount.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "folder_fixture.hpp"
#include "hosted/account/session_store.hpp"
#include "platform/memory_secret_store.hpp"
#include "support/fake_hosted_service.hpp"

namespace {

using cli_test::FolderKind;
using cli_test::Finished;

// Runs the real program once for each folder kind and waits for a folder edit to appear in the
// fake service's tree without a sync command. Set-up starts from a running service, stores a
// session and profile directly, and connects drive-1. The test then mounts, edits through a shell
// and polls the service. A native kind is skipped where /dev/fuse cannot be read and written.
class HostedBackgroundPush : public cli_test::MountCommands, public ::testing::WithParamInterface<FolderKind> {
protected:
    void SetUp() override {
        if (GetParam().native && ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "needs /dev/fuse to mount through FUSE";
        ASSERT_TRUE(service_.running()) << service_.startup_output();
        more_environment_ = {"OLTO_DRIVE_CA_FILE=" + service_.ca_file().string(),
                             "OLTO_DRIVE_API_URL=" + service_.url()};
        MountCommands::SetUp();
        // Signed in as a finished device sign-in leaves it.
        quenlatch_platform::MemorySecretStore unused;
        const quenlatch_daemon::account::AccountStore store(root_ / "home", [] { return true; }, unused);
        ASSERT_TRUE(store.store_token(service_.new_session()));
        ASSERT_TRUE(store.write_profile({"ada@example.com", "Ada", "Analytical", "owner", false, service_.url(),
                                         "2999-01-01T00:00:00Z"}));
        service_.set_state({{"live_drives", true}});
        const Finished connected =
            run({"hosted", "connect", "drive-1", "--edge-url", service_.url(), "--control-plane-url", service_.url()});
        ASSERT_EQ(connected.status, 0) << connected.err;
    }
    ~HostedBackgroundPush() override {
        // This body runs before the members are destroyed, so the service still exists while the
        // daemon shuts down.
        run({"shutdown"});
        // A test that stopped early never reached its own unmount; the lazy option detaches the
        // folder even if it is busy.
        if (cli_test::listed_in_mount_table(folder()))
            (void)std::system(("fusermount3 -u -z '" + folder().string() + "'").c_str());
    }
    bool on_the_drive(const std::string& name) {
        // A drive without a tree yet gives null here, which counts as "not there" so that polling
        // goes on.
        const auto tree = service_.facts()["trees"]["drive-1"];
        return tree.is_array() && std::find(tree.begin(), tree.end(), name) != tree.end();
    }

    test_support::FakeHostedService service_;
};

TEST_P(HostedBackgroundPush, AnEditInTheFolderReachesTheHostedDriveWithoutASync) {
    std::vector<std::string> words = GetParam().mount;
    words.insert(words.end(), {"--destination", folder().string()});
    const Finished mounted = run(std::move(words));
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    shell("echo pushed > edited.txt");

    bool pushed = false;
    // The steady clock keeps the limit immune to clock changes. Looking every 200 ms allows at
    // most about 150 looks in 30 seconds, and the loop ends at the first hit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!pushed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pushed = on_the_drive("edited.txt");
    }
    EXPECT_TRUE(pushed) << "the folder's revision never reached the hosted drive: " << service_.facts().dump();
    const auto status = nlohmann::json::parse(run({"hosted", "status"}).out, nullptr, false);
    // The daemon must also have recorded the push. The check is a lower bound, so it holds however
    // many revisions the folder's changes were committed as.
    EXPECT_GE(status["state"]["last_pushed_local_revision"].get<std::uint64_t>(), 1U) << status.dump();
    run({"unmount", "--destination", folder().string()});
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostedBackgroundPush, ::testing::Values(cli_test::kSynchronized, cli_test::kFuseMount),
                         [](const auto& info) { return info.param.name; });

}  // namespace
