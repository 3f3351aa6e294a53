#pragma once

// Checkpoints of a connection's write-ahead log run on a thread of their own,
// over a second connection to the same file, so that a long run of commits
// (a first sync) does not stop at every few megabytes to copy the log into
// the database and wait for its sync. SQLite makes a checkpoint safe against
// a crash whichever connection runs it.

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "store/sqlite/database.hpp"

namespace quenlatch_store::sqlite {

class LogCheckpoints {
public:
    static Result<std::unique_ptr<LogCheckpoints>> start(const std::filesystem::path& file, int pages);
    ~LogCheckpoints();
    LogCheckpoints(const LogCheckpoints&) = delete;
    LogCheckpoints& operator=(const LogCheckpoints&) = delete;

    // After each commit of the writer, with the pages its log holds. Past
    // many times the window (the thread cannot keep up) the writer waits for
    // the thread's checkpoint and then makes one itself, as SQLite would, so
    // that the log stays bounded.
    void committed(sqlite3* writer, int pages);
    void set_pages(int pages);
    // The writer folds the whole log into the database and cuts it to
    // nothing, once the thread's checkpoint has ended (the two would
    // collide); answers SQLite's code.
    int truncate(sqlite3* writer);

private:
    explicit LogCheckpoints(Connection connection, int pages) : connection_(std::move(connection)), pages_(pages) {}
    void run();

    Connection connection_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::condition_variable idle_;
    bool due_ = false;
    bool checkpointing_ = false;
    bool stopping_ = false;
    int pages_;
    std::thread thread_;
};

}  // namespace quenlatch_store::sqlite
