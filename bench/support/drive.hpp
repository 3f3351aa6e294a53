#pragma once

// The built olto-drive as a user runs it, for benchmarks that time what its
// daemon does by itself: a workspace in a private HOME, its daemon started by
// `mount` with its default settings, and what can be read from outside
// without asking the daemon (the head in the database, the daemon's CPU
// time). The daemon is stopped with `shutdown` in the same environment, also
// when the benchmark fails part way.

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/programs.hpp"

namespace bench_support {

using Clock = std::chrono::steady_clock;

// The processes of our mount helper serving `folder`.
inline std::vector<pid_t> helpers_of(const fs::path& folder) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline");
        std::vector<std::string> words;
        for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
        if (words.size() == 5 && fs::path(words[0]).filename() == "olto-drive-mount" && words[4] == folder.string())
            found.push_back(std::stoi(name));
    }
    return found;
}

inline double milliseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time (user and system, every thread) a process has used so far.
inline double cpu_ms(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // The fields after the command name, which may hold spaces, closed by ')'.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index)
        if (index == 14 || index == 15) ticks += std::strtod(field.c_str(), nullptr);
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Returns once `pid` has used under 1% of one core over a whole second, or
// after two minutes.
inline void wait_until_idle(pid_t pid) {
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    while (Clock::now() < deadline) {
        const double before = cpu_ms(pid);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (cpu_ms(pid) - before < 10) return;
    }
}

class Drive {
public:
    std::string program = OLTO_DRIVE_BINARY;
    fs::path root;
    std::string workspace;

    // A new workspace under `root`, logged in as the local owner.
    explicit Drive(fs::path where) : root(std::move(where)), workspace((root / "ws").string()) {
        ::setenv("OLTO_DRIVE_AUTH_FILE", "1", 1);
        // The daemon's own quiet period, as users have it.
        ::unsetenv("OLTO_DRIVE_WATCH_DEBOUNCE_MS");
        ::unsetenv("OLTO_DRIVE_WATCH_MAX_MS");
        on_failure() = [this] { stop_at_once(); };
        (*this)({"init"});
        (*this)({"auth", "login", "--passphrase-stdin"}, "a bench local-owner credential\n");
    }
    ~Drive() {
        stop();
        on_failure() = {};
    }
    Drive(const Drive&) = delete;
    Drive& operator=(const Drive&) = delete;

    double operator()(std::vector<std::string> words, const std::string& input = {}) const {
        words.insert(words.begin(), {program, "-w", workspace});
        return run(words, input);
    }

    // Unmounts what `mounts` names (committing what they hold), then stops the daemon.
    void stop() {
        if (stopped_) return;
        stopped_ = true;
        for (const auto& folder : mounts_)
            run_quietly({program, "-w", workspace, "unmount", "--destination", folder.string()});
        mounts_.clear();
        run_quietly({program, "-w", workspace, "shutdown"});
    }

    // After a failure: the daemon stopped without committing what the
    // folders hold, its native mounts detached.
    void stop_at_once() {
        if (stopped_) return;
        stopped_ = true;
        run_quietly({program, "-w", workspace, "shutdown"});
        for (const auto& folder : mounts_) run_quietly({"fusermount3", "-u", "-z", folder.string()});
    }

    // `mount` of `folder`, which starts the daemon; `native` adds --native.
    void mount(const fs::path& folder, bool native = false) {
        std::vector<std::string> words{"mount", "--destination", folder.string()};
        if (native) words.push_back("--native");
        (*this)(words);
        mounts_.push_back(folder);
    }

    pid_t daemon() const {
        std::ifstream lock(fs::path(workspace) / "daemon.lock");
        pid_t pid = 0;
        lock >> pid;
        return pid;
    }

    // The newest revision, read from the database beside the daemon.
    std::uint64_t head() const {
        sqlite3* database = nullptr;
        std::uint64_t sequence = 0;
        const std::string file = (fs::path(workspace) / "workspace.sqlite").string();
        if (::sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            ::sqlite3_busy_timeout(database, 10'000);
            sqlite3_stmt* statement = nullptr;
            if (::sqlite3_prepare_v2(database, "SELECT coalesce(max(sequence), 0) FROM revisions", -1, &statement,
                                     nullptr) == SQLITE_OK &&
                ::sqlite3_step(statement) == SQLITE_ROW)
                sequence = static_cast<std::uint64_t>(::sqlite3_column_int64(statement, 0));
            ::sqlite3_finalize(statement);
        }
        ::sqlite3_close(database);
        return sequence;
    }

    // Returns once the head is past `before`; gives up after two minutes.
    void wait_for_revision_after(std::uint64_t before) const {
        const auto deadline = Clock::now() + std::chrono::minutes(2);
        while (head() <= before) {
            if (Clock::now() > deadline) give_up("waiting for a revision");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

private:
    // Stopping goes on past a step that fails: the rest must still be undone.
    static void run_quietly(const std::vector<std::string>& words) {
        std::string line;
        for (const auto& word : words) line += "'" + word + "' ";
        (void)std::system((line + ">/dev/null 2>&1").c_str());
    }

    std::vector<fs::path> mounts_;
    bool stopped_ = false;
};

}  // namespace bench_support
