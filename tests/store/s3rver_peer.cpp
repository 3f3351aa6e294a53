/*
 * Runs `node` with the s3rver script as a child process and learns its port from what it prints.
 * The constructor points the child's stdout and stderr into one pipe, then reads until the
 * listening line appears, the output ends or 60 seconds pass. A failed pipe or spawn throws
 * nothing and leaves `port_` at 0, so callers check `available()` before they use the address.
 */
#include "s3rver_peer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <vector>

extern char** environ;

namespace store_test {

S3rverPeer::S3rverPeer(const std::filesystem::path& directory, const std::string& bucket) : directory_(directory) {
    std::filesystem::create_directories(directory_);
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDERR_FILENO);
    std::string data = directory_.string();
    std::vector<std::string> args = {"node", S3RVER_SCRIPT, "-d", data, "-a", "127.0.0.1", "-p", "0", "--silent",
                                     "--configure-bucket", bucket};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, `read` could not report end of file, and a child that
    // exits early would cost the full 60 seconds.
    close(pipe_ends[1]);

    // The server prints "S3rver listening on 127.0.0.1:PORT" once it accepts.
    static const std::regex kListening(R"(listening on 127\.0\.0\.1:(\d+))");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::smatch match;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{pipe_ends[0], POLLIN, 0};
        if (poll(&ready, 1, 500) <= 0) continue;
        char buffer[512];
        ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
        if (got <= 0) break;
        output_.append(buffer, static_cast<std::size_t>(got));
        if (std::regex_search(output_, match, kListening)) {
            port_ = std::stoi(match[1].str());
            break;
        }
    }
    close(pipe_ends[0]);  // the silent server writes nothing more
}

S3rverPeer::~S3rverPeer() {
    // `kill` with -1 signals every process the user may signal, so a server that was not started
    // must stop here.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the child, which would otherwise stay behind as a zombie.
    waitpid(pid_, &status, 0);
}

std::filesystem::path S3rverPeer::object_file(const std::string& bucket, const std::string& key) const {
    return directory_ / bucket / (key + "._S3rver_object");
}

}  // namespace store_test
