#pragma once

// A thin owner of one SQLite connection: statements prepared once and kept
// (persistent, cached by their text), typed binds and column reads, and
// write transactions. Every failure leaves here as the store's database error.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "protocol/protocol_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quenlatch_store::sqlite {

using quenlatch_protocol::Result;
using ByteView = std::span<const std::uint8_t>;

enum class OpenMode : bool { ExistingOnly, CreateIfMissing };

// SQLite's own window at its default page size: the log is checkpointed once
// it holds this many bytes, whatever size a file's pages are.
inline constexpr std::uint64_t kDefaultCheckpointBytes = 1000 * 4096;

class Statement;
class LogCheckpoints;

class Connection {
public:
    // Read-write, without SQLite's per-connection mutex. The name is always
    // made absolute, so that no path is ever read as a "file:" URI.
    static Result<Connection> open(const std::filesystem::path& file, OpenMode mode);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // One or more statements, none of which returns rows that matter.
    Result<void> execute(std::string_view batch);
    // The cached statement for this text, prepared on first use.
    Result<Statement> prepare(std::string_view sql);

    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // Rows changed by every statement of this connection since it opened.
    std::int64_t total_changes() const;
    // Moves whenever another connection (of any process) commits a change.
    Result<std::int64_t> data_version();
    bool in_transaction() const;
    // Whether the last call failed because the disk was full.
    bool found_disk_full() const;
    // The log folded into the database and cut to nothing, as after a
    // transaction the disk had no room for: the room its frames took goes
    // back to the disk.
    Result<void> give_back_log();
    Result<void> set_busy_timeout(int milliseconds);
    // Checkpoints of the log run on a thread of their own from now until the
    // connection closes (log_checkpoints.hpp).
    Result<void> checkpoint_in_background();
    // The log's size past which it is checkpointed, in whole pages (at least one).
    Result<void> set_checkpoint_bytes(std::uint64_t bytes);

private:
    friend class Statement;
    struct CachedStatement {
        sqlite3_stmt* handle = nullptr;
        bool borrowed = false;
    };

    explicit Connection(sqlite3* handle);
    void close();
    Result<int> pages_holding(std::uint64_t bytes);

    sqlite3* handle_ = nullptr;
    std::unique_ptr<LogCheckpoints> checkpoints_;
    // Node-based: a borrowed entry keeps its address while others are added.
    std::unordered_map<std::string, CachedStatement> cache_;
};

// A prepared statement borrowed from its connection's cache. Dropping it
// resets the statement and clears its bindings for the next borrower.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    Result<void> bind(int index, std::int64_t value);
    // Above the largest SQLite integer is refused rather than wrapped.
    Result<void> bind(int index, std::uint64_t value);
    Result<void> bind(int index, std::string_view text);
    Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Result<void> bind(int index, const std::optional<std::string>& text);
    // Copy::No binds the caller's bytes as they are: they must outlive the
    // statement's next step.
    enum class Copy : bool { No, Yes };
    Result<void> bind_blob(int index, ByteView bytes, Copy copy = Copy::Yes);
    Result<void> bind_null(int index);
    Result<void> bind_real(int index, double value);

    // Binds ?1, ?2, ... in order.
    template <class... Values>
    Result<void> bind_all(const Values&... values) {
        int index = 0;
        Result<void> result;
        ((result ? (result = bind(++index, values), 0) : 0), ...);
        return result;
    }

    // True when a row is ready, false when the statement is done.
    Result<bool> step();
    // Steps to the end; for statements whose rows are not wanted.
    Result<void> run();
    // Ready to be bound and run again.
    void reset();
    // Steps once and requires a row ("Query returned no rows" otherwise).
    Result<void> require_row();

    // Column reads of the current row. Each checks the stored type first, as
    // a typed reader would: a wrong type is the database error
    // "Invalid column type Text at index: 1, name: head".
    Result<std::int64_t> integer(int column) const;
    Result<std::optional<std::int64_t>> optional_integer(int column) const;
    // The views stay valid until the next step.
    Result<std::string_view> text(int column) const;
    Result<std::optional<std::string_view>> optional_text(int column) const;
    // A BLOB or TEXT value's bytes.
    Result<ByteView> bytes(int column) const;

    // Cells of any stored class, for copying whole tables.
    enum class Storage { Integer, Real, Text, Blob, Null };
    Storage storage(int column) const;
    double real(int column) const;

private:
    friend class Connection;
    Statement(sqlite3* connection, sqlite3_stmt* handle, Connection::CachedStatement* slot)
        : connection_(connection), handle_(handle), slot_(slot) {}

    quenlatch_protocol::ProtocolError failure(int code) const;
    Result<void> check_bind(int code) const;
    quenlatch_protocol::ProtocolError wrong_type(int column) const;

    sqlite3* connection_;
    sqlite3_stmt* handle_;
    Connection::CachedStatement* slot_;  // null: not cached, finalized on drop
};

// A write transaction. It starts with BEGIN IMMEDIATE: the write lock is
// taken (waiting out the busy timeout) before anything is read, so a reader
// never has to upgrade a snapshot that another process has since overtaken,
// which SQLite refuses at once instead of waiting. Begun inside another write
// transaction, it is a savepoint of it: its commit is part of the outer one.
class Transaction {
public:
    static Result<Transaction> begin(Connection& connection);
    // A deferred transaction for reads that must share one snapshot.
    static Result<Transaction> begin_read(Connection& connection);

    Transaction(Transaction&& other) noexcept : connection_(other.connection_), nested_(other.nested_) {
        other.connection_ = nullptr;
    }
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    // Rolls back unless committed.
    ~Transaction();

    Result<void> commit();

private:
    Transaction(Connection& connection, bool nested) : connection_(&connection), nested_(nested) {}
    Connection* connection_;
    bool nested_;
};

}  // namespace quenlatch_store::sqlite
