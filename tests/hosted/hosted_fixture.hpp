/*
 * Sets up hosted tests in two layers. The first gives each test its own directory, a running fake
 * service and the environment variable that makes clients trust it, and offers helpers for signing
 * in and describing a drive. The second signs in, creates one workspace, copies it and opens both
 * copies beside a single client. Signing in must come before requests that need a drive token,
 * since the token is minted from the stored session.
 */
#pragma once

// A private directory per test, and the fake hosted service trusted through
// `OLTO_DRIVE_CA_FILE`.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "daemon/shared_workspace.hpp"
#include "hosted/account/session_store.hpp"
#include "hosted/remote/hosted_config.hpp"
#include "hosted/remote/sync_client.hpp"
#include "hosted/sync/sync_run.hpp"
#include "platform/memory_secret_store.hpp"
#include "support/fake_hosted_service.hpp"
#include "store/test_support.hpp"
#include "support/scoped_env.hpp"

namespace hosted_test {

// Must be called while a test runs, since current_test_info() is null otherwise. Process id and
// test name keep parallel runs apart: process 4242 in test JwtExpiryClaim with name "root" gives
// olto-hosted-4242-JwtExpiryClaim-root. Anything left there under the same name is removed first.
inline std::filesystem::path private_directory(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path directory = std::filesystem::temp_directory_path() /
                                      ("olto-hosted-" + std::to_string(::getpid()) + "-" + info->name() + "-" + name);
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    return directory;
}

class WithFakeService : public ::testing::Test {
protected:
    void SetUp() override {
        root = private_directory("root");
        service = std::make_unique<test_support::FakeHostedService>();
        // A fatal failure here skips the test body, and the service's own output tells why it did
        // not start.
        ASSERT_TRUE(service->running()) << service->startup_output();
        // Comes after the service, which supplies the CA file, and before a test builds its
        // clients.
        trust = std::make_unique<test_support::ScopedEnv>("OLTO_DRIVE_CA_FILE", service->ca_file().string());
    }
    void TearDown() override {
        // Undone in reverse order: the variable names a file of the service, so it goes before the
        // service does.
        trust.reset();
        service.reset();
        std::filesystem::remove_all(root);
    }

    // The account store of a private home, with the file store.
    quenlatch_daemon::account::AccountStore account() {
        // Each call builds a new store over the same home directory, so a session saved through
        // one is found by the next.
        return quenlatch_daemon::account::AccountStore(root / "home", [] { return true; }, keyring);
    }
    // Signed in to the fake service as a device sign-in would leave it.
    void sign_in() {
        const auto store = account();
        ASSERT_TRUE(store.store_token(service->new_session()));
        ASSERT_TRUE(store.write_profile({"ada@example.com", "Ada", "Analytical", "owner", false, service->url(),
                                         "2999-01-01T00:00:00Z"}));
    }
    // A drive on the fake service, its tokens minted at the fake control plane.
    quenlatch_daemon::remote::HostedDriveConfig drive(const std::string& drive_id = "drive-1") const {
        quenlatch_daemon::remote::HostedDriveConfig config;
        config.drive_id = drive_id;
        // The edge address ends in a slash and the control plane's does not. Tests that expect
        // paths such as /v1/drives/drive-1/status thus also check that joining does not double the
        // slash.
        config.edge_url = service->url() + "/";
        config.control_plane_url = service->url();
        return config;
    }

    std::filesystem::path root;
    quenlatch_platform::MemorySecretStore keyring;
    std::unique_ptr<test_support::FakeHostedService> service;
    std::unique_ptr<test_support::ScopedEnv> trust;
};

// Two devices of one workspace (the second a copy of the first) on one drive
// of the fake service that keeps revisions.
class TwoDevicesOnOneDrive : public WithFakeService {
protected:
    using SharedWorkspace = quenlatch_daemon::SharedWorkspace;
    using HostedSyncClient = quenlatch_daemon::remote::HostedSyncClient;

    // The base must run first, as the steps below need its directory and service.
    void SetUp() override {
        WithFakeService::SetUp();
        sign_in();
        service->set_state({{"live_drives", true}});
        {
            // Held in a block of its own so that the workspace is closed before its directory is
            // copied.
            auto created = store_test::create_workspace(root / "a");
            (void)created;
        }
        // The copy is taken before either side is opened, so both devices start from the same
        // files and the same head.
        std::filesystem::copy(root / "a", root / "b", std::filesystem::copy_options::recursive);
        a = open("a");
        b = open("b");
        // One client serves both devices. Copies of it, such as the one a feed takes, share its
        // token cache.
        client = std::make_unique<HostedSyncClient>(
            store_test::value_of(HostedSyncClient::from_config(drive(), account())));
    }

    std::shared_ptr<SharedWorkspace> open(const std::string& name) {
        return std::make_shared<SharedWorkspace>(
            store_test::value_of(quenlatch_store::sqlite::Workspace::open(root / name, std::nullopt)));
    }
    quenlatch_daemon::sync::HostedSyncReport sync(const std::shared_ptr<SharedWorkspace>& workspace) {
        return store_test::value_of(quenlatch_daemon::sync::sync_hosted(*client, workspace, std::nullopt));
    }
    // Under the workspace's lock: a change feed may be pulling into it.
    static std::string tree_hash(const std::shared_ptr<SharedWorkspace>& workspace) {
        const std::lock_guard lock(workspace->mutex);
        return store_test::value_of(workspace->workspace.status()).tree_hash;
    }
    // The lock covers only the read. With a feed running, the head may move on right after, so
    // tests poll this value.
    static std::uint64_t head(const std::shared_ptr<SharedWorkspace>& workspace) {
        const std::lock_guard lock(workspace->mutex);
        return store_test::value_of(workspace->workspace.status()).head_revision;
    }
    static std::uint64_t write(const std::shared_ptr<SharedWorkspace>& workspace, const std::string& path,
                               std::string_view text) {
        return store_test::commit_at_head(workspace->workspace,
                                          {quenlatch_protocol::op::Write{path, store_test::bytes_of(text), 0644}});
    }
    // Asks the service for its head, where head() reads a local workspace.
    std::uint64_t remote_head() { return store_test::value_of(client->status()).head_revision; }

    std::shared_ptr<SharedWorkspace> a, b;
    std::unique_ptr<HostedSyncClient> client;
};

}  // namespace hosted_test
