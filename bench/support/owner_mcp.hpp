/*
 * Spawns the drive program with its standard input and output piped to this process, then sends
 * the initialize request and consumes its answer, so the first answer a caller reads belongs to
 * its own request. Each call of next_answer takes one line, and whatever was read past it waits in
 * the buffer for the following call. The object owns the child and its pipe ends, so it cannot be
 * copied.
 */
#pragma once

// `olto-drive mcp` for the owner as a child, initialized: request lines go to
// its standard input, answers come one line each from its output, in the
// order the calls end. An answer that is an error ends the benchmark.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace bench_support {

class OwnerMcp {
public:
    explicit OwnerMcp(const std::string& workspace) {
        int in[2];
        int out[2];
        // Close-on-exec keeps this process's pipe ends out of the child, while the dup2 copies
        // stay open there. A child holding the write end of its own input would never see it end.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> words = {OLTO_DRIVE_BINARY, "--workspace", workspace,     "mcp",
                                          "--agent",         "local-owner", "--grant-profile", "owner"};
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&child_, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        send(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
        next_answer();
    }
    // The input is closed before the wait, as a child that reads until end of file would otherwise
    // never exit.
    ~OwnerMcp() {
        ::close(to_);
        int status = 0;
        ::waitpid(child_, &status, 0);
        ::close(from_);
    }
    OwnerMcp(const OwnerMcp&) = delete;
    OwnerMcp& operator=(const OwnerMcp&) = delete;

    void send(const std::string& line) const {
        const std::string text = line + "\n";
        if (::write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    }

    nlohmann::json next_answer() {
        for (;;) {
            // One read may bring several lines or part of one: after A, a newline and B, this
            // returns A and keeps B until its newline arrives.
            if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                auto answer = nlohmann::json::parse(buffer_.substr(0, end));
                buffer_.erase(0, end + 1);
                if (answer.contains("error") || answer["result"].value("isError", false)) {
                    std::fprintf(stderr, "%s\n", answer.dump().c_str());
                    std::abort();
                }
                return answer;
            }
            char chunk[65536];
            const ssize_t got = ::read(from_, chunk, sizeof chunk);
            // Zero is end of file: the child's output closed with an answer still due.
            if (got <= 0) std::abort();
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    pid_t child_ = 0;
    int to_ = -1;
    int from_ = -1;
    std::string buffer_;
};

}  // namespace bench_support
