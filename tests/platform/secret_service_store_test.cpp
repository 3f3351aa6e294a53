// The Secret Service store against real services. Each case runs in a child
// copy of this program: inside a private D-Bus session with an unlocked
// gnome-keyring, or with no reachable bus at all.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/secret_store.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quenlatch_platform;

constexpr const char* kChildMarker = "OLTO_SECRET_STORE_CHILD";
constexpr int kKeyringDidNotStart = 77;

bool in_child() { return std::getenv(kChildMarker) != nullptr; }

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
    return false;
}

struct ChildRun {
    int status = -1;
    std::string output;
};

// Runs `argv` with the current environment plus `extra`, output captured.
ChildRun run(std::vector<std::string> argv, const std::vector<std::string>& extra, const fs::path& output) {
    std::vector<std::string> env_text(extra);
    for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
    std::vector<char*> env, args;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    ChildRun result;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) {
        ::waitpid(pid, &result.status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(output);
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    return result;
}

fs::path self() { return fs::read_symlink("/proc/self/exe"); }

std::string filter_for_current_test() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
}

class SecretServiceStore : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("ql-keyring-" + std::to_string(::getpid()));
        if (!in_child()) {
            fs::remove_all(home_);
            fs::create_directories(home_);
        }
    }
    void TearDown() override {
        if (!in_child()) fs::remove_all(home_);
    }
    fs::path home_;
};

TEST_F(SecretServiceStore, RoundTripsThroughARealKeyring) {
    if (!in_child()) {
        for (const char* program : {"dbus-run-session", "gnome-keyring-daemon"})
            if (!on_path(program)) GTEST_SKIP() << program << " is not installed (scripts/setup.sh installs it)";
        // The keyring is unlocked with a test password on its standard input.
        const std::string script =
            "printf %s \"$OLTO_TEST_KEYRING_PASSWORD\" | gnome-keyring-daemon --unlock --components=secrets"
            " >/dev/null || exit 77; exec \"$0\" \"$1\"";
        const ChildRun child = run({"dbus-run-session", "--", "/bin/sh", "-c", script, self(), filter_for_current_test()},
                                   {std::string(kChildMarker) + "=1", "HOME=" + home_.string(),
                                    "XDG_DATA_HOME=" + (home_ / "data").string(),
                                    "XDG_RUNTIME_DIR=" + home_.string(),
                                    "OLTO_TEST_KEYRING_PASSWORD=test keyring password"},
                                   home_ / "child.log");
        if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == kKeyringDidNotStart)
            GTEST_SKIP() << "no keyring could be started in a private D-Bus session:\n" << child.output;
        ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.output;
        return;
    }
    SecretStore& store = secret_service_store();
    const std::string service = "com.quenlatch.workspace";
    const std::string account = "ws-" + std::to_string(::getpid());
    EXPECT_EQ(store.find(service, account).status, secret_status::kItemNotFound);
    EXPECT_EQ(store.remove(service, account), secret_status::kItemNotFound);

    ASSERT_EQ(store.store(service, account, "first record\n"), secret_status::kSuccess);
    auto found = store.find(service, account);
    EXPECT_EQ(found.status, secret_status::kSuccess);
    EXPECT_EQ(found.data, "first record\n");

    // Storing again replaces the data of the one item.
    const std::string binary("second\0\xff record", 15);
    ASSERT_EQ(store.store(service, account, binary), secret_status::kSuccess);
    EXPECT_EQ(store.find(service, account).data, binary);
    EXPECT_EQ(store.find("com.quenlatch.other", account).status, secret_status::kItemNotFound);

    EXPECT_EQ(store.remove(service, account), secret_status::kSuccess);
    EXPECT_EQ(store.find(service, account).status, secret_status::kItemNotFound);
}

TEST_F(SecretServiceStore, NoReachableServiceIsNotAvailable) {
    if (!in_child()) {
        const ChildRun child = run({self(), filter_for_current_test()},
                                   {std::string(kChildMarker) + "=1",
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home_ / "no-bus").string()},
                                   home_ / "child.log");
        ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.output;
        return;
    }
    SecretStore& store = secret_service_store();
    EXPECT_EQ(store.find("com.quenlatch.workspace", "w").status, secret_status::kNotAvailable);
    EXPECT_EQ(store.store("com.quenlatch.workspace", "w", "x"), secret_status::kNotAvailable);
}

}  // namespace
