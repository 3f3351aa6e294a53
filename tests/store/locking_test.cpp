// Several processes on one workspace database: SQLite's locks order their
// writes, and a writer that meets another process's write lock waits for it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "chain_builder.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace sqlite = quenlatch_store::sqlite;

// The sqlite3 shell in a child process takes the write lock, adds 100 to the
// catalog, says so through a marker file and keeps the lock for a second.
class LockHolder {
public:
    LockHolder(const fs::path& database, const fs::path& marker)
        : child_({"/usr/bin/sqlite3", "-bail", database.string()},
                 "BEGIN IMMEDIATE;\n"
                 "UPDATE workspace SET catalog = catalog + 100;\n"
                 ".shell touch '" + marker.string() + "'\n"
                 ".shell sleep 1\n"
                 "COMMIT;\n") {
        // Polling, not timing: the test goes on only once the lock is held.
        for (int i = 0; i < 2000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(fs::exists(marker)) << "the shell never took the lock";
    }
    ProcessResult finish() { return child_.wait(); }

private:
    ChildProcess child_;
};

TEST(Locking, AWriterWaitsForAnotherProcesssWriteLock) {
    TempDir dir;
    auto workspace = create_workspace(dir.path());
    const auto before = value_of(workspace.status()).catalog_watermark;
    LockHolder holder(database_of(dir.path()), dir.path() / "locked");

    ASSERT_OK(workspace.set_grant(quenlatch_protocol::Grant::agent("waiting-agent")));

    EXPECT_EQ(holder.finish().exit_code, 0);
    EXPECT_EQ(value_of(workspace.status()).catalog_watermark, before + 100 + 1);
}

// A read-modify-write transaction begun while another process writes loses
// nothing and fails nothing: it takes the lock before it reads.
TEST(Locking, ATransactionReadsOnlyOnceItHoldsTheLock) {
    TempDir dir;
    auto workspace = create_workspace(dir.path());
    auto& connection = workspace.connection();
    const auto before = query_integer(connection, "SELECT catalog FROM workspace");
    LockHolder holder(database_of(dir.path()), dir.path() / "locked");

    auto transaction = value_of(sqlite::Transaction::begin(connection));
    const auto seen = query_integer(connection, "SELECT catalog FROM workspace");
    auto update = value_of(connection.prepare("UPDATE workspace SET catalog = ?1"));
    ASSERT_OK(update.bind(1, seen + 1));
    ASSERT_OK(update.run());
    ASSERT_OK(transaction.commit());

    EXPECT_EQ(holder.finish().exit_code, 0);
    EXPECT_EQ(seen, before + 100);
    EXPECT_EQ(query_integer(connection, "SELECT catalog FROM workspace"), before + 101);
}

TEST(Locking, TwoProcessesOpenOneWorkspaceAndSeeTheSameHead) {
    TempDir dir;
    std::string expected;
    {
        auto workspace = create_workspace(dir.path());
        auto builder = value_of(ChainBuilder::resume(workspace.connection()));
        for (int i = 0; i < 20; ++i)
            value_of(builder.append({file_entry("f" + std::to_string(i), std::to_string(i))}));
        expected = "20 " + builder.head().hash + "\n";
    }
    auto mine = value_of(Workspace::open(dir.path(), std::nullopt));
    ChildProcess first({STORE_OPEN_HELPER, dir.path().string()});
    ChildProcess second({STORE_OPEN_HELPER, dir.path().string()});
    const auto a = first.wait();
    const auto b = second.wait();
    EXPECT_EQ(a.exit_code, 0) << a.output;
    EXPECT_EQ(b.exit_code, 0) << b.output;
    EXPECT_EQ(a.output, expected);
    EXPECT_EQ(b.output, expected);
    EXPECT_EQ("20 " + value_of(mine.status()).head_hash + "\n", expected);
}

// A handle opened while another commits (a command beside the daemon's
// folder watcher) verifies the chain and the head of one snapshot: a commit
// landing between the two reads is no mismatch.
TEST(Locking, AnOpenBesideCommitsSeesOneHead) {
    TempDir dir;
    {
        auto workspace = create_workspace(dir.path());
        auto builder = value_of(ChainBuilder::resume(workspace.connection()));
        for (int i = 0; i < 100; ++i)
            value_of(builder.append({file_entry("f" + std::to_string(i), std::to_string(i))}));
    }
    std::atomic<bool> done{false};
    std::thread writer([&] {
        auto workspace = value_of(Workspace::open(dir.path(), std::nullopt));
        for (int i = 0; !done.load(); ++i)
            commit_at_head(workspace, {quenlatch_protocol::op::Write{"w.txt", store_test::bytes_of(std::to_string(i)), 0644}});
    });
    for (int i = 0; i < 10; ++i) {
        const auto opened = Workspace::open(dir.path(), std::nullopt);
        EXPECT_TRUE(opened) << opened.error().to_string();
    }
    done = true;
    writer.join();
}

}  // namespace
}  // namespace store_test
