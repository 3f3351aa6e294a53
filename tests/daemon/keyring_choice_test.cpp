// The credential store chosen against real Secret Services. Each case runs
// in a child copy of this program: inside a private D-Bus session with an
// unlocked gnome-keyring, or with no reachable bus at all.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "daemon/auth/auth_store.hpp"
#include "daemon_fixture.hpp"

extern char** environ;

namespace daemon_test {
namespace {

using namespace quenlatch_daemon::auth;

constexpr const char* kChildMarker = "QL_KEYRING_CHOICE_CHILD";
constexpr int kKeyringDidNotStart = 77;

bool in_child() { return std::getenv(kChildMarker) != nullptr; }

// Runs `argv` with the environment plus `extra`; the exit status and output.
std::pair<int, std::string> run(std::vector<std::string> argv, const std::vector<std::string>& extra,
                                const fs::path& output) {
    std::vector<std::string> env_text(extra);
    for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
    std::vector<char*> env, args;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    int status = -1;
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) ::waitpid(pid, &status, 0);
    ::posix_spawn_file_actions_destroy(&actions);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(output)};
}

std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

std::string this_test() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
}

class KeyringChoice : public ::testing::Test {
protected:
    KeyringChoice() : home_(fs::path("/tmp") / ("qlkr-" + std::to_string(::getpid()))) {
        if (!in_child()) {
            fs::remove_all(home_);
            fs::create_directories(home_);
        }
    }
    ~KeyringChoice() override {
        if (!in_child()) fs::remove_all(home_);
    }
    fs::path home_;
};

TEST_F(KeyringChoice, UsesTheKeyringWheneverASecretServiceAnswers) {
    if (!in_child()) {
        if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0)
            GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
        const std::string script =
            "printf %s 'test keyring password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null"
            " || exit 77; exec \"$0\" \"$1\"";
        const auto [status, output] =
            run({"dbus-run-session", "--", "/bin/sh", "-c", script, self(), this_test()},
                {std::string(kChildMarker) + "=1", "HOME=" + home_.string(),
                 "XDG_DATA_HOME=" + (home_ / "data").string(), "XDG_RUNTIME_DIR=" + home_.string()},
                home_ / "child.log");
        if (status == kKeyringDidNotStart) GTEST_SKIP() << "no keyring started in a private session:\n" << output;
        EXPECT_EQ(status, 0) << output;
        return;
    }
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

TEST_F(KeyringChoice, UsesTheFileWhenNoSecretServiceAnswers) {
    if (!in_child()) {
        const auto [status, output] = run({self(), this_test()},
                                          {std::string(kChildMarker) + "=1", "HOME=" + home_.string(),
                                           "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home_ / "no-bus").string()},
                                          home_ / "child.log");
        EXPECT_EQ(status, 0) << output;
        return;
    }
    const ScopedEnv unset("OLTO_DRIVE_AUTH_FILE", std::nullopt);
    EXPECT_EQ(credential_store_name_in_use(), "0600-file");
    ASSERT_TRUE(AuthStore(quenlatch_daemon::SecretText("a file credential")).login());
    EXPECT_EQ(read_text(*credential_file_path()), "a file credential");
}

}  // namespace
}  // namespace daemon_test
