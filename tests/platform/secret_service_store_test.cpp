// The Secret Service store against real services. Each case runs in a child
// copy of this program: inside a private D-Bus session with an unlocked
// gnome-keyring, or with no reachable bus at all.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/secret_store.hpp"
#include "support/child_run.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quenlatch_platform;
using test_support::in_child_run;

// Runs each case twice over: the parent process starts this program again in a prepared
// environment, and the child does the actual checks. in_child_run() separates the two roles. The
// parent creates and removes the home folder and judges the child by its exit status, while the
// child works on whichever bus it was given. The parent must return before the store is used, or
// the test would touch the keyring of whoever runs it.
class SecretServiceStore : public ::testing::Test {
protected:
    void SetUp() override {
        // The child has another process id and so computes another path. It must not rely on
        // home_, which is why setup and cleanup are left to the parent.
        home_ = fs::temp_directory_path() / ("ql-keyring-" + std::to_string(::getpid()));
        if (!in_child_run()) {
            fs::remove_all(home_);
            fs::create_directories(home_);
        }
    }
    void TearDown() override {
        // The keyring daemon may still be tidying its own files in there.
        std::error_code ignored;
        // With an error code, a file that appears or vanishes during removal does not throw and
        // fail a test that passed.
        if (!in_child_run()) fs::remove_all(home_, ignored);
    }
    fs::path home_;
};

TEST_F(SecretServiceStore, RoundTripsThroughARealKeyring) {
    if (!in_child_run()) {
        if (!test_support::private_keyring_available())
            GTEST_SKIP() << "dbus-run-session, dbus-send or gnome-keyring-daemon is not installed"
                            " (scripts/setup.sh installs them)";
        const auto child = test_support::rerun_with_private_keyring(home_);
        // A keyring that cannot start is a matter of the machine, so the case is skipped; a failed
        // check in the child still fails below.
        if (child.keyring_did_not_start)
            GTEST_SKIP() << "no keyring could be started in a private D-Bus session:\n" << child.output;
        ASSERT_EQ(child.exit_status, 0) << child.output;
        return;
    }
    SecretStore& store = secret_service_store();
    const std::string service = "com.quenlatch.workspace";
    const std::string account = "ws-" + std::to_string(::getpid());
    EXPECT_EQ(store.find(service, account).status, secret_status::kItemNotFound);
    // Removing something absent reports that it was not found, not success.
    EXPECT_EQ(store.remove(service, account), secret_status::kItemNotFound);

    ASSERT_EQ(store.store(service, account, "first record\n"), secret_status::kSuccess);
    auto found = store.find(service, account);
    EXPECT_EQ(found.status, secret_status::kSuccess);
    EXPECT_EQ(found.data, "first record\n");

    // Storing again replaces the data of the one item.
    const std::string binary("second\0\xff record", 15);
    ASSERT_EQ(store.store(service, account, binary), secret_status::kSuccess);
    EXPECT_EQ(store.find(service, account).data, binary);
    // The service is part of the key, so the same account under another service finds nothing.
    EXPECT_EQ(store.find("com.quenlatch.other", account).status, secret_status::kItemNotFound);

    EXPECT_EQ(store.remove(service, account), secret_status::kSuccess);
    EXPECT_EQ(store.find(service, account).status, secret_status::kItemNotFound);
}

TEST_F(SecretServiceStore, NoReachableServiceIsNotAvailable) {
    if (!in_child_run()) {
        const auto child = test_support::rerun_without_session_bus(home_);
        ASSERT_EQ(child.exit_status, 0) << child.output;
        return;
    }
    SecretStore& store = secret_service_store();
    // An unreachable service must not look like a missing item, or a caller could take an existing
    // secret for one that was never stored.
    EXPECT_EQ(store.find("com.quenlatch.workspace", "w").status, secret_status::kNotAvailable);
    EXPECT_EQ(store.store("com.quenlatch.workspace", "w", "x"), secret_status::kNotAvailable);
}

}  // namespace
