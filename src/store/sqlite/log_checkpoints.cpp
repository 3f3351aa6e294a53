#include "store/sqlite/log_checkpoints.hpp"

#include <sqlite3.h>

#include "store/sqlite/connection.hpp"

namespace quenlatch_store::sqlite {

namespace {

// How far past the window the writer lets the log grow before it checkpoints itself.
constexpr int kBehindFactor = 8;

}  // namespace

Result<std::unique_ptr<LogCheckpoints>> LogCheckpoints::start(const std::filesystem::path& file, int pages) {
    QL_TRY(Connection connection, open_connection(file, OpenMode::ExistingOnly));
    std::unique_ptr<LogCheckpoints> checkpoints(new LogCheckpoints(std::move(connection), pages));
    checkpoints->thread_ = std::thread(&LogCheckpoints::run, checkpoints.get());
    return checkpoints;
}

LogCheckpoints::~LogCheckpoints() {
    {
        const std::scoped_lock lock(mutex_);
        stopping_ = true;
    }
    wanted_.notify_one();
    thread_.join();
}

void LogCheckpoints::committed(sqlite3* writer, int pages) {
    std::unique_lock lock(mutex_);
    if (pages < pages_) return;
    if (pages >= pages_ * kBehindFactor) {
        // The thread's checkpoint ends first: the two cannot run at once.
        idle_.wait(lock, [&] { return !checkpointing_; });
        lock.unlock();
        (void)sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return;
    }
    due_ = true;
    lock.unlock();
    wanted_.notify_one();
}

void LogCheckpoints::set_pages(int pages) {
    const std::scoped_lock lock(mutex_);
    pages_ = pages;
}

int LogCheckpoints::truncate(sqlite3* writer) {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return !checkpointing_; });
    // With the lock held the thread starts none meanwhile.
    return sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

void LogCheckpoints::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wanted_.wait(lock, [&] { return due_ || stopping_; });
            if (stopping_) return;
            due_ = false;
            checkpointing_ = true;
        }
        // A failure leaves the log to the next checkpoint, or to the writer's.
        (void)connection_.execute("PRAGMA wal_checkpoint(PASSIVE);");
        {
            const std::scoped_lock lock(mutex_);
            checkpointing_ = false;
        }
        idle_.notify_all();
    }
}

}  // namespace quenlatch_store::sqlite
