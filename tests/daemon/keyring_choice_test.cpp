// The credential store chosen against real Secret Services. Each case runs
// in a child copy of this program: inside a private D-Bus session with an
// unlocked gnome-keyring, with a gnome-keyring that has no login keyring, or
// with no reachable bus at all.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>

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

    // Where a test runs again as a child.
    enum class Session { UnlockedKeyring, KeyringWithoutDefaultCollection, NoBus };

    // Runs the test again in a child inside `session`; skipped where the
    // keyring it wants is not installed or cannot start.
    void rerun_in(Session session) const {
        if (session != Session::NoBus && !test_support::private_keyring_available())
            GTEST_SKIP() << "dbus-run-session, dbus-send or gnome-keyring-daemon is not installed";
        const auto child = rerun(session);
        if (child.keyring_did_not_start)
            GTEST_SKIP() << "no keyring started in a private session:\n" << child.output;
        EXPECT_EQ(child.exit_status, 0) << child.output;
    }

    test_support::ChildRun rerun(Session session) const {
        switch (session) {
            case Session::UnlockedKeyring: return test_support::rerun_with_private_keyring(home_);
            case Session::KeyringWithoutDefaultCollection:
                return test_support::rerun_with_keyring_without_default_collection(home_);
            case Session::NoBus: return test_support::rerun_without_session_bus(home_);
        }
        std::unreachable();
    }

    // In the child: the owner-only file is the store in use, keeps the
    // credential given at login and authorizes it.
    static void expect_the_file_keeps_the_credential() {
        const ScopedEnv unset("OLTO_DRIVE_AUTH_FILE", std::nullopt);
        EXPECT_EQ(credential_store_name_in_use(), "0600-file");
        ASSERT_TRUE(AuthStore(quenlatch_daemon::SecretText("a file credential")).login());
        EXPECT_EQ(read_text(*credential_file_path()), "a file credential");
        EXPECT_TRUE(AuthStore().authorize_presented(quenlatch_daemon::SecretText("a file credential")));
    }

    fs::path home_;
};

TEST_F(KeyringChoice, UsesTheKeyringWheneverASecretServiceAnswers) {
    if (!in_child_run()) return rerun_in(Session::UnlockedKeyring);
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
    if (!in_child_run()) return rerun_in(Session::UnlockedKeyring);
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
    if (!in_child_run()) return rerun_in(Session::KeyringWithoutDefaultCollection);
    expect_the_file_keeps_the_credential();
}

TEST_F(KeyringChoice, UsesTheFileWhenNoSecretServiceAnswers) {
    if (!in_child_run()) return rerun_in(Session::NoBus);
    expect_the_file_keeps_the_credential();
}

}  // namespace
}  // namespace daemon_test
