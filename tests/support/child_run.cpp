/*
 * Starts this test program again as a child, limited to the running test, with a changed
 * environment or fewer privileges. The rerun functions each build a command line and some
 * environment entries and pass them to run, which merges in the inherited environment, spawns the
 * command, waits for it and collects its exit status and output. The child carries a marker
 * variable, so a test has to ask in_child_run before it reruns itself, or each child would start
 * another. The given home directory must exist, as the child's log is written there.
 */
#include "child_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildMarker = "OLTO_TEST_CHILD_RUN";
// Has to match the 77 written in the script below. A test that itself exited with 77 would be
// taken for a keyring failure.
constexpr int kKeyringDidNotStart = 77;

// Unlocks a new keyring with a test password, waits (at most 5 s) until its
// Secret Service name is owned, then becomes the test.
constexpr const char* kKeyringScript =
    "printf %s 'test keyring password' | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 77\n"
    "tries=0\n"
    "until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus"
    " org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; do\n"
    "  tries=$((tries + 1)); [ $tries -le 100 ] || exit 77; sleep 0.05\n"
    "done\n"
    "exec \"$0\" \"$1\"";

// Gives an empty string when the file cannot be opened, as after a spawn that made no log.
std::string read_all(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// On Linux this link leads to the running executable, so the child is the same program whatever
// the working directory or argv[0].
std::string self() { return fs::read_symlink("/proc/self/exe").string(); }

// Must be called while a test runs, as there is no current test info otherwise. Test B of suite A
// gives --gtest_filter=A.B.
std::string this_test_filter() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
}

// The name of a NAME=value entry, with its "=".
std::string_view entry_name(std::string_view entry) { return entry.substr(0, entry.find('=') + 1); }

// Runs `argv` with the environment, `extra` in place of the entries it names
// (a shell keeps the last of two entries of one name, so none is left
// twice), standard input from /dev/null.
ChildRun run(std::vector<std::string> argv, const std::vector<std::string>& extra, const fs::path& home) {
    std::vector<std::string> env_text(extra);
    // Added before the inherited entries are looked at, so a marker already in the environment is
    // replaced and not doubled.
    env_text.push_back(std::string(kChildMarker) + "=1");
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // The name keeps its "=", so HOME= is not mistaken for HOMEPATH=. With HOME=/tmp/h in
        // extra, an inherited HOME=/root is left out.
        const std::string_view name = entry_name(*entry);
        const bool replaced = std::ranges::any_of(env_text, [name](const std::string& given) {
            return entry_name(given) == name;
        });
        if (!replaced) env_text.emplace_back(*entry);
    }
    // These arrays point into the strings of env_text and argv, which must not change until the
    // spawn is done. Both end in a null pointer, as posix_spawnp requires.
    std::vector<char*> env, args;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);

    const fs::path output = home / "child.log";
    // Actions run in the order they are added: output is opened first and then copied to standard
    // error, so both share one file position and do not overwrite each other.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // Stays -1 when the spawn fails; starting from 0 would read as a clean exit. A child ended by
    // a signal also gives -1 below.
    int status = -1;
    if (::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) == 0) ::waitpid(pid, &status, 0);
    ::posix_spawn_file_actions_destroy(&actions);

    ChildRun result;
    result.exit_status = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    result.output = read_all(output);
    return result;
}

// A private home for the keyring, and no display for its prompts.
std::vector<std::string> keyring_environment(const fs::path& home) {
    return {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(), "XDG_RUNTIME_DIR=" + home.string(),
            "DISPLAY=", "WAYLAND_DISPLAY="};
}

}  // namespace

bool in_child_run() { return std::getenv(kChildMarker) != nullptr; }

bool private_keyring_available() {
    return std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null"
                       " && command -v dbus-send >/dev/null") == 0;
}

ChildRun rerun_with_private_keyring(const fs::path& home) {
    // sh takes the two arguments after the script as $0 and $1, so its last line runs this program
    // with the filter. The exec there lets the test's own exit status come back.
    ChildRun result = run({"dbus-run-session", "--", "/bin/sh", "-c", kKeyringScript, self(), this_test_filter()},
                          keyring_environment(home), home);
    result.keyring_did_not_start = result.exit_status == kKeyringDidNotStart;
    return result;
}

ChildRun rerun_with_keyring_without_default_collection(const fs::path& home) {
    return run({"dbus-run-session", "--", self(), this_test_filter()}, keyring_environment(home), home);
}

ChildRun rerun_without_session_bus(const fs::path& home) {
    // Nothing here creates no-bus, so a connection to that address finds no socket.
    return run({self(), this_test_filter()},
               {"HOME=" + home.string(), "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string()}, home);
}

ChildRun rerun_as_unprivileged_user(const fs::path& home) {
    // Supplementary groups are cleared because they would still grant access after the ids change.
    // The log is opened before setpriv runs, so the new user writes through a descriptor it
    // inherits.
    return run({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self(), this_test_filter()},
               {"HOME=" + home.string()}, home);
}

ChildRun rerun_without_reading_past_permissions(const fs::path& home) {
    const std::string dropped = "-dac_override,-dac_read_search";
    // When root executes a program, Linux grants capabilities from the bounding and the
    // inheritable set, so they are removed from both.
    return run({"setpriv", "--bounding-set=" + dropped, "--inh-caps=" + dropped, self(), this_test_filter()},
               {"HOME=" + home.string()}, home);
}

}  // namespace test_support
