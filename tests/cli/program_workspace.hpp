#pragma once

// A test that runs the real program in a private HOME (file credential store)
// against one workspace directory under a fresh root in /tmp; the workspace's
// daemon, if a command started one, is stopped and the root removed after.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace cli_test {

class ProgramWorkspace : public ::testing::Test {
protected:
    // Short roots: the daemon's socket path derives from the workspace path.
    explicit ProgramWorkspace(const std::string& prefix) {
        static int counter = 0;
        root_ = std::filesystem::path("/tmp") / (prefix + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "home");
    }
    ~ProgramWorkspace() override {
        run({"shutdown"});
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    std::vector<std::string> environment() const {
        return {"HOME=" + (root_ / "home").string(), "OLTO_DRIVE_AUTH_FILE=1"};
    }
    // The program with "--workspace" and this test's workspace before `words`.
    Finished run(std::vector<std::string> words, const std::string& input = {},
                 Output output = Output::Collected) const {
        words.insert(words.begin(), {"--workspace", workspace().string()});
        return run_program(words, environment(), input, output);
    }
    std::filesystem::path workspace() const { return root_ / "ws"; }
    std::string file(const char* name) const { return (root_ / name).string(); }

    std::filesystem::path root_;
};

}  // namespace cli_test
