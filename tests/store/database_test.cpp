// The connection wrapper, the connection settings and the schema, on real database files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include "crypto/primitives.hpp"
#include "protocol/records/grant.hpp"
#include "store/search/search_tables.hpp"
#include "protocol/clock.hpp"
#include "store/sqlite/connection.hpp"
#include "store/sqlite/ids.hpp"
#include "store/sqlite/json.hpp"
#include "store/sqlite/schema.hpp"
#include "test_support.hpp"

namespace store_test {
namespace {

namespace sqlite = quenlatch_store::sqlite;
using sqlite::OpenMode;

std::string pragma_text(Connection& connection, const std::string& name) {
    auto statement = value_of(connection.prepare("PRAGMA " + name));
    EXPECT_TRUE(value_of(statement.step()));
    auto text = statement.text(0);
    if (text) return std::string(*text);
    // text() refuses a value stored as an integer rather than converting it, so numeric settings
    // arrive here.
    return std::to_string(value_of(statement.integer(0)));
}

TEST(OpenConnection, ConfiguresEveryConnection) {
    TempDir dir;
    auto connection = value_of(sqlite::open_connection(dir.path() / "workspace.sqlite"));
    EXPECT_EQ(pragma_text(connection, "journal_mode"), "wal");
    EXPECT_EQ(pragma_text(connection, "synchronous"), "2");  // FULL
    EXPECT_EQ(pragma_text(connection, "foreign_keys"), "1");
    EXPECT_EQ(pragma_text(connection, "trusted_schema"), "0");
    EXPECT_EQ(pragma_text(connection, "busy_timeout"), "10000");
    EXPECT_EQ(pragma_text(connection, "auto_vacuum"), "2");  // INCREMENTAL
}

// A file keeps the page size it was made with, and the log's window is the
// same number of bytes whatever that size is.
TEST(OpenConnection, OnlyNewFilesGetIncrementalAutoVacuumAndLargePages) {
    TempDir dir;
    const auto existing = dir.path() / "existing.sqlite";
    // Writing a table fixes the page size and the auto-vacuum mode in the file's header. Opening
    // it later cannot change either without a VACUUM, so the shell's defaults must still show
    // below.
    sqlite_shell(existing, "CREATE TABLE t(x);");
    // SQLite treats a file of zero bytes as a new database, so this one can still take the
    // settings of a new file although it already exists.
    const auto empty = dir.path() / "empty.sqlite";
    { std::ofstream touch(empty); }
    auto existing_connection = value_of(sqlite::open_connection(existing));
    EXPECT_EQ(pragma_text(existing_connection, "auto_vacuum"), "0");
    EXPECT_EQ(pragma_text(existing_connection, "page_size"), "4096");
    // The threshold is counted in pages: 1000 pages of 4096 bytes are 4,096,000 bytes, the same as
    // the 125 pages of 32768 bytes expected of the new file.
    EXPECT_EQ(pragma_text(existing_connection, "wal_autocheckpoint"), "1000");
    auto empty_connection = value_of(sqlite::open_connection(empty));
    EXPECT_EQ(pragma_text(empty_connection, "auto_vacuum"), "2");
    // The page size is read after a table has been written, so it is that of a database with
    // content, not a setting still waiting for its first write.
    ASSERT_OK(empty_connection.execute("CREATE TABLE t(x);"));
    EXPECT_EQ(pragma_text(empty_connection, "page_size"), "32768");
    EXPECT_EQ(pragma_text(empty_connection, "wal_autocheckpoint"), "125");
}

TEST(OpenConnection, FailuresAreInternalWithTheDatabaseText) {
    TempDir dir;
    // SQLite creates a missing database file but not a missing directory above it.
    EXPECT_ERROR(sqlite::open_connection(dir.path() / "missing" / "workspace.sqlite"), ErrorKind::Internal,
                 "unable to open database file");
    const auto absent = dir.path() / "absent.sqlite";
    EXPECT_ERROR(sqlite::open_connection(absent, OpenMode::ExistingOnly), ErrorKind::Internal,
                 "unable to open database file");
    // The refused open must not leave an empty file behind, which a later ExistingOnly open would
    // accept.
    EXPECT_FALSE(fs::exists(absent));
}

// Another process holding the database past the wait is the workspace's
// state, not a fault of what was asked: a folder's sync fails on it rather
// than leaving out the entries it was committing.
TEST(OpenConnection, ALockHeldPastTheWaitLeavesTheWorkspaceUnavailable) {
    TempDir dir;
    const auto file = dir.path() / "workspace.sqlite";
    auto holder = value_of(sqlite::open_connection(file));
    // BEGIN IMMEDIATE takes the write lock at once, and the transaction stays open after execute()
    // returns, so the lock is held until the COMMIT below.
    ASSERT_OK(holder.execute("CREATE TABLE t(x); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);"));
    auto waiting = value_of(sqlite::open_connection(file));
    // Replaces the 10 seconds a connection starts with, so the refusal comes after about 10 ms.
    ASSERT_OK(waiting.set_busy_timeout(10));
    EXPECT_ERROR(waiting.execute("INSERT INTO t VALUES (2);"), ErrorKind::Unavailable, "database is locked");
    ASSERT_OK(holder.execute("COMMIT;"));
    // The same connection writes once the lock is gone: the earlier refusal leaves it usable.
    ASSERT_OK(waiting.execute("INSERT INTO t VALUES (2);"));
}

TEST(OpenConnection, ARelativeFileColonNameIsAFileNotAUri) {
    TempDir dir;
    // The name has to be relative to be tested as such, so the working directory, which the whole
    // process shares, is moved for the open alone.
    const auto previous = fs::current_path();
    fs::current_path(dir.path());
    // As a URI this would open a private in-memory database and write nothing here.
    auto opened = sqlite::open_connection("file:x.sqlite?mode=memory");
    // Put back before the first ASSERT, which returns from the test on failure and would leave
    // later tests in the temporary directory.
    fs::current_path(previous);
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    // SQLite settles the full path when it opens the file, so this write lands in the temporary
    // directory even though the working directory has moved back.
    ASSERT_OK(opened->execute("CREATE TABLE t(x)"));
    EXPECT_TRUE(fs::exists(dir.path() / "file:x.sqlite?mode=memory"));
}

TEST(Schema, CreatesEveryObjectOnceAndNeverTouchesExistingTables) {
    TempDir dir;
    auto connection = value_of(sqlite::open_connection(dir.path() / "workspace.sqlite"));
    ASSERT_OK(connection.execute(sqlite::schema_statement()));
    // The patterns leave out the shadow tables that full-text search keeps for itself and SQLite's
    // own tables. memory_fts is still counted, since 'memory_fts_%' needs at least one more
    // character after the name.
    EXPECT_EQ(query_integer(connection, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                                        "'memory_fts_%' AND name NOT LIKE 'sqlite_%'"),
              14 + 2 + 4);  // core tables, upload progress, memory_fts, memory_doc_rows, memory_vec, embedding_extents
    EXPECT_EQ(query_integer(connection, "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name IN "
                                        "('entry_history', 'open_conflicts', 'duplicate_open_conflict', "
                                        "'memory_vec_project_type')"),
              4);
    // A marker row: if running the schema again dropped or remade the table, the count after the
    // failure would be 0.
    ASSERT_OK(connection.execute("INSERT INTO handoffs(id, value) VALUES('h', '{}')"));
    EXPECT_ERROR(connection.execute(sqlite::schema_statement()), ErrorKind::Internal,
                 "table workspace already exists");
    EXPECT_EQ(query_integer(connection, "SELECT count(*) FROM handoffs"), 1);
    // The memory index statements alone run again without harm.
    ASSERT_OK(quenlatch_store::search::ensure_search_tables(connection));
}

// Uniqueness of actor and digest binds only rows whose resolved_by is NULL. The insert fixes both
// columns, so the id and resolved_by alone differ between the rows.
TEST(Schema, OneActorHoldsOneOpenConflictPerCandidate) {
    TempDir dir;
    auto connection = value_of(sqlite::open_connection(dir.path() / "workspace.sqlite"));
    ASSERT_OK(connection.execute(sqlite::schema_statement()));
    const std::string insert =
        "INSERT INTO conflicts(id, actor, operation_id, base_revision, comparison_head, reason, created_at, pinned, "
        "sealed_request, candidate_digest, resolved_by) VALUES(?1, 'a', 'op', 0, 0, 'r', 't', 0, 's', 'digest', ?2)";
    // Hands back the result of run() unopened, so the caller can expect either success or the
    // constraint's error. An empty resolved_by is bound as NULL, which makes the conflict an open
    // one.
    const auto add = [&](std::string_view id, std::optional<std::string> resolved_by) {
        auto statement = value_of(connection.prepare(insert));
        value_of(statement.bind_all(id, resolved_by));
        return statement.run();
    };
    ASSERT_OK(add("c1", std::nullopt));
    EXPECT_ERROR(add("c2", std::nullopt), ErrorKind::Internal,
                 "UNIQUE constraint failed: conflicts.actor, conflicts.candidate_digest");
    // Resolving c1 takes it out of the uniqueness rule, and the insert of c2 that was just refused
    // now passes.
    ASSERT_OK(connection.execute("UPDATE conflicts SET resolved_by = 3 WHERE id = 'c1'"));
    ASSERT_OK(add("c2", std::nullopt));
    // c3 is inserted already resolved, so it stands beside the open c2 and the resolved c1 with
    // the same actor and digest.
    ASSERT_OK(add("c3", "4"));
}

TEST(Schema, MemoryIndexHasFullTextSearchWithPorterStemming) {
    TempDir dir;
    auto connection = value_of(sqlite::open_connection(dir.path() / "workspace.sqlite"));
    // Run on an empty database, without the core schema: the search tables do not depend on the
    // others.
    ASSERT_OK(quenlatch_store::search::ensure_search_tables(connection));
    ASSERT_OK(connection.execute("INSERT INTO memory_fts(path, project, memory_type, title, body) "
                                 "VALUES('a.md', 'p', 'note', 'Running', 'agents were running tests')"));
    // Neither column holds the word "run". The stemmer reduces "Running" and "running" to it, and
    // the two hits lie in one row, so the count is 1.
    EXPECT_EQ(query_integer(connection, "SELECT count(*) FROM memory_fts WHERE memory_fts MATCH 'run'"), 1);
}

TEST(Statement, ReadsCheckTheStoredType) {
    TempDir dir;
    auto connection = value_of(sqlite::open_connection(dir.path() / "db.sqlite"));
    auto statement = value_of(connection.prepare("SELECT 'text' AS head, NULL AS gone, 7 AS n"));
    ASSERT_TRUE(value_of(statement.step()));
    // Columns are counted from 0, unlike bound parameters, which start at 1. The alias in the
    // SELECT is the name that appears in the message.
    EXPECT_ERROR(statement.integer(0), ErrorKind::Internal, "Invalid column type Text at index: 0, name: head");
    EXPECT_ERROR(statement.text(1), ErrorKind::Internal, "Invalid column type Null at index: 1, name: gone");
    // SQLite itself would turn 7 into '7' on request; the wrapper checks the stored type first and
    // refuses.
    EXPECT_ERROR(statement.text(2), ErrorKind::Internal, "Invalid column type Integer at index: 2, name: n");
    // The same NULL that text() refuses is an ordinary empty result here, so a column that may be
    // NULL has to be read this way.
    EXPECT_FALSE(value_of(statement.optional_text(1)).has_value());
    EXPECT_EQ(value_of(statement.integer(2)), 7);
}

TEST(Statement, MissingRowsAndOversizedIntegersAreRefused) {
    TempDir dir;
    auto connection = value_of(sqlite::open_connection(dir.path() / "db.sqlite"));
    auto empty = value_of(connection.prepare("SELECT 1 WHERE 0"));
    // step() reports the end of the rows as false; require_row() makes that an error, for queries
    // that must find something.
    EXPECT_ERROR(empty.require_row(), ErrorKind::Internal, "Query returned no rows");
    auto bound = value_of(connection.prepare("SELECT ?1"));
    // 2^63 is one more than the largest signed 64-bit integer, 9223372036854775807. Cast instead
    // of refused, it would be stored as a negative number.
    EXPECT_ERROR(bound.bind(1, std::uint64_t{1} << 63), ErrorKind::Internal,
                 "integer 9223372036854775808 is too large for a database integer");
    // Bad SQL fails at prepare, before there is a statement to step.
    EXPECT_ERROR(connection.prepare("SELEC 1"), ErrorKind::Internal, "near \"SELEC\": syntax error");
}

TEST(Statement, CachedStatementsAreResetAndMayBeBorrowedTwice) {
    TempDir dir;
    auto connection = value_of(sqlite::open_connection(dir.path() / "db.sqlite"));
    ASSERT_OK(connection.execute("CREATE TABLE t(x INTEGER); INSERT INTO t VALUES(1), (2), (3);"));
    const std::string sql = "SELECT x FROM t WHERE x >= ?1 ORDER BY x";
    {
        auto outer = value_of(connection.prepare(sql));
        // From 2 upwards the outer statement's first row is 2, while the inner one, bound to 1,
        // starts at 1. The two values tell the statements apart.
        value_of(outer.bind(1, std::int64_t{2}));
        ASSERT_TRUE(value_of(outer.step()));
        // The same text while the first use is open: a private copy.
        auto inner = value_of(connection.prepare(sql));
        value_of(inner.bind(1, std::int64_t{1}));
        ASSERT_TRUE(value_of(inner.step()));
        EXPECT_EQ(value_of(inner.integer(0)), 1);
        // Read after the inner statement was bound and stepped: the outer one keeps its own row.
        // Sharing one statement would have lost it.
        EXPECT_EQ(value_of(outer.integer(0)), 2);
    }
    // Dropped half-way, the cached statement starts again with no bindings.
    auto again = value_of(connection.prepare(sql));
    // A binding left over from the block above would give a row here, 2 for the outer use or 1 for
    // the inner.
    ASSERT_TRUE(value_of(again.step()) == false);  // ?1 is NULL: no row compares
}

TEST(Transaction, RollsBackUnlessCommitted) {
    TempDir dir;
    auto connection = value_of(sqlite::open_connection(dir.path() / "db.sqlite"));
    ASSERT_OK(connection.execute("CREATE TABLE t(x INTEGER)"));
    {
        // Nothing calls commit() in this block, so the rollback comes from the transaction
        // object's destructor at the closing brace.
        auto transaction = value_of(sqlite::Transaction::begin(connection));
        ASSERT_OK(connection.execute("INSERT INTO t VALUES(1)"));
        EXPECT_TRUE(connection.in_transaction());
    }
    EXPECT_FALSE(connection.in_transaction());
    EXPECT_EQ(query_integer(connection, "SELECT count(*) FROM t"), 0);
    auto transaction = value_of(sqlite::Transaction::begin(connection));
    ASSERT_OK(connection.execute("INSERT INTO t VALUES(1)"));
    ASSERT_OK(transaction.commit());
    EXPECT_EQ(query_integer(connection, "SELECT count(*) FROM t"), 1);
}

// One begun inside another is part of it: its own rollback undoes only its
// writes, and nothing it committed outlasts the outer rollback.
TEST(Transaction, ANestedOneIsPartOfTheOuter) {
    TempDir dir;
    auto connection = value_of(sqlite::open_connection(dir.path() / "db.sqlite"));
    ASSERT_OK(connection.execute("CREATE TABLE t(x INTEGER)"));
    {
        auto outer = value_of(sqlite::Transaction::begin(connection));
        ASSERT_OK(connection.execute("INSERT INTO t VALUES(1)"));
        {
            // Goes out of scope uncommitted and takes only the 2 with it. SQLite refuses a BEGIN
            // inside an open transaction, so an inner begin() cannot simply issue another.
            auto dropped = value_of(sqlite::Transaction::begin(connection));
            ASSERT_OK(connection.execute("INSERT INTO t VALUES(2)"));
        }
        EXPECT_TRUE(connection.in_transaction());
        auto kept = value_of(sqlite::Transaction::begin(connection));
        ASSERT_OK(connection.execute("INSERT INTO t VALUES(3)"));
        ASSERT_OK(kept.commit());
        // Committing the inner one does not end the transaction; only the outer commit does.
        EXPECT_TRUE(connection.in_transaction());
        ASSERT_OK(outer.commit());
    }
    EXPECT_EQ(query_integer(connection, "SELECT sum(x) FROM t"), 4);  // 1 and 3
    {
        auto outer = value_of(sqlite::Transaction::begin(connection));
        // Declared after the outer one, so destroyed before it. Its commit stands only until the
        // outer transaction, never committed, rolls back and removes the 4.
        auto inner = value_of(sqlite::Transaction::begin(connection));
        ASSERT_OK(connection.execute("INSERT INTO t VALUES(4)"));
        ASSERT_OK(inner.commit());
    }
    EXPECT_FALSE(connection.in_transaction());
    // Still the rows 1 and 3 from the first block.
    EXPECT_EQ(query_integer(connection, "SELECT count(*) FROM t"), 2);
}

// Gives 0 for a file that cannot be measured, such as a log not yet created, instead of throwing,
// so it can be polled while another thread works on the files.
std::uintmax_t size_of(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

// Checkpoints on their own thread: a commit past the window reaches the
// database file with nothing more done on the writer, and a writer that
// never pauses still keeps its log within a bound.
TEST(LogCheckpoints, CopyTheLogIntoTheDatabaseFromTheirOwnThread) {
    TempDir dir;
    const auto file = dir.path() / "db.sqlite";
    auto connection = value_of(sqlite::open_connection(file));
    ASSERT_OK(connection.execute("CREATE TABLE t(x BLOB)"));
    ASSERT_OK(connection.checkpoint_in_background());
    // 262,144 bytes. The commit of 400,000 below passes it in one go.
    constexpr std::uint64_t kWindow = 64 * 4096;
    ASSERT_OK(connection.set_checkpoint_bytes(kWindow));
    const auto page = static_cast<std::uintmax_t>(query_integer(connection, "PRAGMA page_size"));
    // Taken before the large commit, so the growth waited for is that commit's pages arriving from
    // the log.
    const auto database_before = size_of(file);
    // 400 KB in one commit: past the window.
    ASSERT_OK(connection.execute("INSERT INTO t VALUES(randomblob(400000))"));
    // Waits at most 500 times 10 ms, about 5 seconds. The writer does nothing meanwhile, so only
    // the checkpoint thread can make the file grow.
    for (int waited = 0; size_of(file) < database_before + 400000 && waited < 500; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(size_of(file), database_before + 400000);

    std::uintmax_t largest_log = 0;
    for (int commit = 0; commit < 400; ++commit) {
        ASSERT_OK(connection.execute("INSERT INTO t VALUES(randomblob(40000))"));
        // Measured after each commit, because the largest size along the way is what is bounded,
        // not the size at the end.
        largest_log = std::max(largest_log, size_of(fs::path(file.string() + "-wal")));
    }
    // 16 MB went through the log; it held at most its bound (8 windows) and
    // one commit more. A frame is a page and its 24-byte header.
    EXPECT_LE(largest_log, 9u * (kWindow / page) * (page + 24u));
    // The first large row and the 400 after it: none is lost while checkpoints run beside the
    // commits.
    EXPECT_EQ(query_integer(connection, "SELECT count(*) FROM t"), 401);
}

TEST(StoredJson, UnreadableTextIsAnIntegrityFailure) {
    using quenlatch_protocol::Grant;
    const std::string text = sqlite::json(Grant::agent("bot"));
    EXPECT_EQ(value_of(sqlite::from_json_bytes<Grant>(quenlatch_crypto::bytes_of(text))), Grant::agent("bot"));
    // The column points at the offending value: the brace, the quoted name of 11 characters and
    // the colon fill columns 1 to 13, so the 1 is at 14.
    EXPECT_ERROR(sqlite::from_json<Grant>("{\"principal\":1}"), ErrorKind::Integrity,
                 "stored JSON invalid: invalid type: integer `1`, expected a string at line 1 column 14");
    // The byte 0xff never occurs in UTF-8. The quotes around it make the text a JSON string in all
    // other respects, so the encoding alone is at fault.
    const std::uint8_t not_utf8[] = {'"', 0xff, '"'};
    const auto result = sqlite::from_json_bytes<std::string>(not_utf8);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), ErrorKind::Integrity);
    EXPECT_TRUE(result.error().message().starts_with("stored JSON invalid: ")) << result.error().message();
}

TEST(Clock, TimestampsCarryNineFractionalDigits) {
    EXPECT_TRUE(std::regex_match(quenlatch_protocol::now(),
                                 std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{9}Z)")));
    using namespace std::chrono;
    // A whole second still prints its nine zeros. With a fixed width, timestamps sort as text in
    // the order of time.
    EXPECT_EQ(quenlatch_protocol::format_timestamp(system_clock::time_point(seconds(1767323045))),
              "2026-01-02T03:04:05.000000000Z");
    // Compiles only where system_clock counts in nanoseconds, as in libstdc++; a coarser clock
    // does not accept this duration implicitly.
    EXPECT_EQ(quenlatch_protocol::format_timestamp(system_clock::time_point(seconds(1767323045) + nanoseconds(123456789))),
              "2026-01-02T03:04:05.123456789Z");
}

TEST(Ids, RandomUuidsAreVersionFour) {
    const std::string a = value_of(sqlite::random_uuid());
    // The 4 opening the third group is the version, and the 8, 9, a or b opening the fourth is the
    // variant, whose top two bits are 10.
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << a;
    EXPECT_NE(a, value_of(sqlite::random_uuid()));
}

}  // namespace
}  // namespace store_test
