#pragma once

// The real program and the daemon it starts, in a private HOME, with a
// short quiet period; a folder to mount and shell tools to edit it.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../store/test_support.hpp"
#include "program_runner.hpp"

namespace cli_test {

// Whether our FUSE helper serves `mountpoint` now.
inline bool listed_in_mount_table(const std::filesystem::path& mountpoint) {
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);)
        if (line.find(" " + mountpoint.string() + " ") != std::string::npos && line.find("fuse.olto-drive") != std::string::npos)
            return true;
    return false;
}

// The command lines of the mount helpers serving `mountpoint` (the helper
// and the child it leaves serving share theirs), by process id.
inline std::map<pid_t, std::vector<std::string>> mount_helpers(const std::filesystem::path& mountpoint) {
    std::map<pid_t, std::vector<std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline");
        std::vector<std::string> words;
        for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
        if (words.size() == 5 && std::filesystem::path(words[0]).filename() == "olto-drive-mount" && words[4] == mountpoint.string())
            found.emplace(std::stoi(name), std::move(words));
    }
    return found;
}

// How often the threads of `pids` have gone to sleep or been preempted so
// far: each wake-up of a process adds one.
inline long context_switches(const std::vector<pid_t>& pids) {
    long total = 0;
    for (const pid_t pid : pids) {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
            std::ifstream status(task.path() / "status");
            for (std::string line; std::getline(status, line);)
                if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
                    total += std::stol(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

class MountCommands : public ::testing::Test {
protected:
    MountCommands() {
        static int counter = 0;
        root_ = std::filesystem::path("/tmp") / ("qlm-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "home");
    }
    void SetUp() override {
        ASSERT_EQ(run({"init"}).status, 0);
        ASSERT_EQ(run({"auth", "login", "--passphrase-stdin"}, "local owner credential\n").status, 0);
    }
    ~MountCommands() override {
        run({"shutdown"});
        for (const auto& other : others_) run_at(other, {"shutdown"});
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    Finished run(std::vector<std::string> words, const std::string& input = {}) const {
        return run_at(workspace(), std::move(words), input);
    }
    Finished run_at(const std::filesystem::path& workspace, std::vector<std::string> words,
                    const std::string& input = {}) const {
        words.insert(words.begin(), {"--workspace", workspace.string()});
        // The daemon started on demand inherits the short quiet period.
        std::vector<std::string> environment{"HOME=" + (root_ / "home").string(), "OLTO_DRIVE_AUTH_FILE=1",
                                             "OLTO_DRIVE_WATCH_DEBOUNCE_MS=" + quiet_ms_,
                                             "OLTO_DRIVE_WATCH_MAX_MS=" + longest_ms_, "PATH=/usr/bin:/bin"};
        environment.insert(environment.end(), more_environment_.begin(), more_environment_.end());
        return run_program(words, environment, input);
    }
    void shell(const std::string& script) const {
        // std::system runs the line with /bin/sh.
        const std::string line = "cd '" + folder().string() + "' && " + script;
        ASSERT_EQ(std::system(line.c_str()), 0) << script;
    }
    // A second workspace in the same home; its daemon is stopped with the test's.
    std::filesystem::path other_workspace() {
        const std::filesystem::path other = root_ / ("other-" + std::to_string(others_.size()));
        others_.push_back(other);
        EXPECT_EQ(run_at(other, {"init"}).status, 0);
        return other;
    }
    std::filesystem::path workspace() const { return root_ / "ws"; }
    std::filesystem::path folder() const { return root_ / "Drive"; }

    // The head's tree and the folder agree within `limit`; read through a
    // handle of this process, beside the daemon's.
    bool settles(const std::filesystem::path& folder, std::chrono::seconds limit = std::chrono::seconds(60)) const {
        // Opening can meet the daemon in the middle of a commit: tried again until the deadline.
        std::optional<quenlatch_store::sqlite::Workspace> opened;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!opened) {
                if (auto attempt = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt))
                    opened.emplace(std::move(*attempt));
            }
            if (opened && store_test::folder_view(folder) == store_test::tree_view(*opened)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::uint64_t head() const {
        auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
        return opened ? store_test::value_of(opened->status()).head_revision : 0;
    }
    pid_t daemon_pid() const {
        std::ifstream in(workspace() / "daemon.lock");
        pid_t pid = 0;
        in >> pid;
        return pid;
    }

    std::filesystem::path root_;
    std::vector<std::filesystem::path> others_;
    // The daemon's quiet period before it commits the folder, and its longest wait.
    std::string quiet_ms_ = "100";
    std::string longest_ms_ = "1000";
    // Given to every command, and so to the daemon one starts.
    std::vector<std::string> more_environment_;
};

// A folder mounted through FUSE (skipped without /dev/fuse); a mount a failed
// test leaves must not outlive it.
class NativeMountCommands : public MountCommands {
protected:
    void SetUp() override {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "needs /dev/fuse to mount through FUSE";
        MountCommands::SetUp();
    }
    ~NativeMountCommands() override {
        run({"shutdown"});
        if (listed_in_mount_table(folder()))
            (void)std::system(("fusermount3 -u -z '" + folder().string() + "'").c_str());
    }
    Finished mount_native() const { return run({"mount", "--native", "--destination", folder().string()}); }
};

}  // namespace cli_test
