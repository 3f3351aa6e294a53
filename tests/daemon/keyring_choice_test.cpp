// The credential store chosen against real Secret Services. Each case runs
// in a child copy of this program: inside a private D-Bus session with an
// unlocked gnome-keyring, with a gnome-keyring that has no login keyring, or
// with no reachable bus at all.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "daemon/auth/auth_store.hpp"
#include "daemon_fixture.hpp"
#include "support/child_run.hpp"

namespace daemon_test {
namespace {

using namespace quenlatch_daemon::auth;
using test_support::in_child_run;

class KeyringChoice : public ::testing::Test {
protected:
    KeyringChoice() : home_(fs::path("/tmp") / ("qlkr-" + std::to_string(::getpid()))) {
        if (!in_child_run()) {
            fs::remove_all(home_);
            fs::create_directories(home_);
        }
    }
    ~KeyringChoice() override {
        // The keyring daemon may still be tidying its own files in there.
        std::error_code ignored;
        if (!in_child_run()) fs::remove_all(home_, ignored);
    }
    // Runs the test again in a child, inside a private session with an
    // unlocked gnome-keyring; skipped where none can start.
    void run_in_private_keyring() const {
        if (!test_support::private_keyring_available())
            GTEST_SKIP() << "dbus-run-session, dbus-send or gnome-keyring-daemon is not installed";
        const auto child = test_support::rerun_with_private_keyring(home_);
        if (child.keyring_did_not_start)
            GTEST_SKIP() << "no keyring started in a private session:\n" << child.output;
        EXPECT_EQ(child.exit_status, 0) << child.output;
    }
    fs::path home_;
};

TEST_F(KeyringChoice, UsesTheKeyringWheneverASecretServiceAnswers) {
    if (!in_child_run()) return run_in_private_keyring();
    {
        const ScopedEnv unset("OLTO_DRIVE_AUTH_FILE", std::nullopt);
        EXPECT_EQ(credential_store_name_in_use(), "secret-service-keyring");
        const AuthStore store(quenlatch_daemon::SecretText("a keyring credential"));
        ASSERT_EQ(store.store(), CredentialStore::Keyring);
        ASSERT_TRUE(store.login());
        EXPECT_FALSE(fs::exists(*credential_file_path())) << "the secret is not written to a file";
        EXPECT_TRUE(AuthStore().authorize_presented(quenlatch_daemon::SecretText("a keyring credential")));
        EXPECT_TRUE(AuthStore().logout());
    }
    const ScopedEnv file("OLTO_DRIVE_AUTH_FILE", "1");
    EXPECT_EQ(credential_store_name_in_use(), "0600-file");
}

// The keyring locked again, as after a screen lock: its unlock prompt cannot
// be shown here, which is what a dismissed prompt answers.
TEST_F(KeyringChoice, ADismissedUnlockPromptIsReportedAndNothingIsReplaced) {
    if (!in_child_run()) return run_in_private_keyring();
    const ScopedEnv unset("OLTO_DRIVE_AUTH_FILE", std::nullopt);
    ASSERT_TRUE(AuthStore(quenlatch_daemon::SecretText("the first credential")).login());
    ASSERT_EQ(std::system("dbus-send --session --dest=org.freedesktop.secrets --print-reply /org/freedesktop/secrets"
                          " org.freedesktop.Secret.Service.Lock"
                          " array:objpath:/org/freedesktop/secrets/collection/login >/dev/null"),
              0);
    EXPECT_EQ(credential_store_name_in_use(), "secret-service-keyring");
    const auto refused = AuthStore(quenlatch_daemon::SecretText("another credential")).login();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "Secret Service keyring refused local-owner authorization (status the unlock prompt was dismissed)");
    // A credential that could not be read is not "nothing stored": none is made in its place.
    EXPECT_EQ(AuthStore().authorize().error().message(), std::string(kNotAuthorized));
    EXPECT_FALSE(AuthStore().authorize_local_app());
}

// An SSH or window-manager session whose gnome-keyring has no login keyring:
// the service answers but cannot store, so the file keeps the credential.
TEST_F(KeyringChoice, UsesTheFileWhenTheKeyringHasNoDefaultCollection) {
    if (!in_child_run()) {
        if (!test_support::private_keyring_available())
            GTEST_SKIP() << "dbus-run-session, dbus-send or gnome-keyring-daemon is not installed";
        const auto child = test_support::rerun_with_keyring_without_default_collection(home_);
        EXPECT_EQ(child.exit_status, 0) << child.output;
        return;
    }
    const ScopedEnv unset("OLTO_DRIVE_AUTH_FILE", std::nullopt);
    EXPECT_EQ(credential_store_name_in_use(), "0600-file");
    ASSERT_TRUE(AuthStore(quenlatch_daemon::SecretText("a file credential")).login());
    EXPECT_EQ(read_text(*credential_file_path()), "a file credential");
    EXPECT_TRUE(AuthStore().authorize_presented(quenlatch_daemon::SecretText("a file credential")));
}

TEST_F(KeyringChoice, UsesTheFileWhenNoSecretServiceAnswers) {
    if (!in_child_run()) {
        const auto child = test_support::rerun_without_session_bus(home_);
        EXPECT_EQ(child.exit_status, 0) << child.output;
        return;
    }
    const ScopedEnv unset("OLTO_DRIVE_AUTH_FILE", std::nullopt);
    EXPECT_EQ(credential_store_name_in_use(), "0600-file");
    ASSERT_TRUE(AuthStore(quenlatch_daemon::SecretText("a file credential")).login());
    EXPECT_EQ(read_text(*credential_file_path()), "a file credential");
}

}  // namespace
}  // namespace daemon_test
