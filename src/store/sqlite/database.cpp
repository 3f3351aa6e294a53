/*
 * Owns a SQLite handle and the statements compiled on it, and turns SQLite's result codes into the
 * store's errors. A caller opens a Connection, borrows a Statement from its cache, binds, steps,
 * reads columns and drops it, which hands the compiled statement back. A Transaction brackets such
 * work, holding the Connection by address and rolling back unless committed, so the Connection
 * must stay in place meanwhile, and borrowed statements must be dropped before it closes. The
 * latest error lives in the SQLite handle and later calls overwrite it, which decides the order of
 * several steps below.
 */
#include "store/sqlite/database.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <utility>

#include <sqlite3.h>

#include "store/errors.hpp"
#include "store/sqlite/log_checkpoints.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// With a handle, its own latest error decides, not the code passed in, so this must run before any
// other call on the connection. The low byte is the primary code: the extended SQLITE_IOERR_FSYNC,
// 1034, masked with 0xff gives 10, SQLITE_IOERR.
ProtocolError connection_failure(sqlite3* handle, int code) {
    // A full or failing disk, or another process holding the database
    // longer than the wait, is the workspace's state, not a fault of what was
    // asked: a full disk is told as any other write to it tells it.
    const int primary = (handle != nullptr ? sqlite3_errcode(handle) : code) & 0xff;
    if (primary == SQLITE_FULL) return quenlatch_protocol::from_errno(ENOSPC, "");
    // errmsg describes the most recent failure; the code's text stands in
    // when there is no handle to ask.
    const char* text = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
    if (primary == SQLITE_IOERR || primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return ProtocolError::unavailable(text);
    return db_error(text);
}

std::string_view type_name(int type) {
    // SQLite numbers its types from 1 to 5, so a type is its own index and slot 0 is only filler:
    // 3 gives "Text".
    static constexpr std::array<std::string_view, 6> kNames = {"", "Integer", "Real", "Text", "Blob", "Null"};
    return type >= SQLITE_INTEGER && type <= SQLITE_NULL ? kNames[static_cast<std::size_t>(type)] : "Unknown";
}

}  // namespace

// ---------------------------------------------------------------- Connection

Result<Connection> Connection::open(const std::filesystem::path& file, OpenMode mode) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(file, error);
    if (error) return fail(db_error(sqlite3_errstr(SQLITE_CANTOPEN)));
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (mode == OpenMode::CreateIfMissing) flags |= SQLITE_OPEN_CREATE;
    sqlite3* handle = nullptr;
    const int code = sqlite3_open_v2(absolute.c_str(), &handle, flags, nullptr);
    // SQLite can hand back a handle even when opening fails, so ownership is taken before the code
    // is looked at.
    Connection connection(handle);  // closes the handle on every path out
    if (code != SQLITE_OK) return fail(connection_failure(handle, code));
    // From here on errors carry extended codes, which is why comparisons with primary codes mask
    // the low byte first.
    sqlite3_extended_result_codes(handle, 1);
    return connection;
}

Connection::Connection(sqlite3* handle) : handle_(handle) {}

// The source is left with a null handle and closes nothing. Moving the map and the unique_ptr
// keeps the addresses of cache entries and of the checkpoints object, so borrowed slots and the
// log hook's pointer stay good.
Connection::Connection(Connection&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      checkpoints_(std::move(other.checkpoints_)),
      cache_(std::move(other.cache_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // What this connection held is finalized and closed before its members are overwritten;
        // the self-assignment test above keeps that from destroying the very handle being moved.
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        checkpoints_ = std::move(other.checkpoints_);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

Connection::~Connection() { close(); }

// The hook goes first, so that no commit can reach a checkpoints object already destroyed. Cached
// statements are finalized before the handle closes; sqlite3_close_v2 puts off the real close
// while a private, uncached statement is still alive. A second call finds nothing left to do.
void Connection::close() {
    if (checkpoints_) {
        sqlite3_wal_hook(handle_, nullptr, nullptr);
        checkpoints_.reset();
    }
    for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.handle);
    cache_.clear();
    if (handle_ != nullptr) sqlite3_close_v2(handle_);
    handle_ = nullptr;
}

// A repeated call changes nothing. The threshold starts from the default size, so a different one
// has to be set after this call, not before.
Result<void> Connection::checkpoint_in_background() {
    if (checkpoints_) return {};
    const char* file = sqlite3_db_filename(handle_, "main");
    // SQLite gives an empty name for an in-memory or temporary database, which has no file for a
    // second connection to open.
    if (file == nullptr || *file == '\0') return fail(db_error("no database file to checkpoint"));
    QL_TRY(const int pages, pages_holding(kDefaultCheckpointBytes));
    QL_TRY(checkpoints_, LogCheckpoints::start(file, pages));
    // Takes the place of SQLite's own checkpoints after commits.
    sqlite3_wal_hook(
        handle_,
        [](void* checkpoints, sqlite3* writer, const char*, int pages) {
            // Runs on the committing thread after each commit to the log, with the log's current
            // length in pages. The commit is already done, so OK is returned: another code would
            // surface as an error of the statement that committed.
            static_cast<LogCheckpoints*>(checkpoints)->committed(writer, pages);
            return SQLITE_OK;
        },
        checkpoints_.get());
    return {};
}

Result<int> Connection::pages_holding(std::uint64_t bytes) {
    QL_TRY(Statement statement, prepare("PRAGMA page_size"));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::int64_t page, statement.integer(0));
    // The default 4,096,000 bytes are 125 pages of 32768 bytes, or 1000 of 4096. A size below one
    // page divides to 0 and is raised to 1, since SQLite takes 0 as "no automatic checkpoints".
    const std::uint64_t pages = page > 0 ? bytes / static_cast<std::uint64_t>(page) : 1;
    return static_cast<int>(std::clamp<std::uint64_t>(pages, 1, std::numeric_limits<int>::max()));
}

Result<void> Connection::set_checkpoint_bytes(std::uint64_t bytes) {
    QL_TRY(const int pages, pages_holding(bytes));
    // sqlite3_wal_autocheckpoint installs its own log hook in the connection's single hook slot,
    // so calling it here would silently unhook the background checkpoints.
    if (checkpoints_) {
        checkpoints_->set_pages(pages);
        return {};
    }
    const int code = sqlite3_wal_autocheckpoint(handle_, pages);
    if (code != SQLITE_OK) return fail(connection_failure(handle_, code));
    return {};
}

Result<void> Connection::execute(std::string_view batch) {
    // sqlite3_exec needs a terminating zero, which a string_view does not promise. It stops at the
    // first statement that fails; those before it have already run.
    const std::string text(batch);
    const int code = sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) return fail(connection_failure(handle_, code));
    return {};
}

// Only the first statement in the text is compiled. The key is the exact text, so a difference in
// spacing makes a second entry.
Result<Statement> Connection::prepare(std::string_view sql) {
    auto found = cache_.find(std::string(sql));
    if (found != cache_.end() && !found->second.borrowed) {
        found->second.borrowed = true;
        return Statement(handle_, found->second.handle, &found->second);
    }
    // Already borrowed (a statement used while another use of it is still
    // open) gets a private copy; otherwise the new statement joins the cache.
    const bool cache_it = found == cache_.end();
    sqlite3_stmt* handle = nullptr;
    const int code = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()),
                                        cache_it ? SQLITE_PREPARE_PERSISTENT : 0, &handle, nullptr);
    if (code != SQLITE_OK) return fail(connection_failure(handle_, code));
    // Empty text or a lone comment compiles without error to a null handle.
    if (handle == nullptr) return fail(db_error("statement text holds no SQL"));
    if (!cache_it) return Statement(handle_, handle, nullptr);
    // The entry is born borrowed, so a second request for the same text before this one is dropped
    // gets a private copy.
    auto& slot = cache_.emplace(std::string(sql), CachedStatement{handle, true}).first->second;
    return Statement(handle_, handle, &slot);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(handle_); }

std::int64_t Connection::total_changes() const { return sqlite3_total_changes64(handle_); }

// The number means something only against an earlier one read on this same connection, and the
// connection's own commits do not move it.
Result<std::int64_t> Connection::data_version() {
    QL_TRY(Statement statement, prepare("PRAGMA data_version"));
    QL_CHECK(statement.require_row());
    return statement.integer(0);
}

// Asked of SQLite rather than tracked in a flag, because some failures, a full disk among them,
// can make SQLite roll back by itself.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(handle_) == 0; }

bool Connection::found_disk_full() const { return (sqlite3_errcode(handle_) & 0xff) == SQLITE_FULL; }

Result<void> Connection::give_back_log() {
    // With background checkpoints running, the truncation goes through their object instead of
    // straight to SQLite.
    if (!checkpoints_) return execute("PRAGMA wal_checkpoint(TRUNCATE);");
    const int code = checkpoints_->truncate(handle_);
    if (code != SQLITE_OK) return fail(connection_failure(handle_, code));
    return {};
}

Result<void> Connection::set_busy_timeout(int milliseconds) {
    const int code = sqlite3_busy_timeout(handle_, milliseconds);
    if (code != SQLITE_OK) return fail(connection_failure(handle_, code));
    return {};
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_),
      handle_(std::exchange(other.handle_, nullptr)),
      slot_(std::exchange(other.slot_, nullptr)) {}

Statement::~Statement() {
    if (handle_ == nullptr) return;
    // A private copy has no slot to return to and is destroyed.
    if (slot_ == nullptr) {
        sqlite3_finalize(handle_);
        return;
    }
    // The reset ends the statement's read, which would otherwise hold its snapshot open. Clearing
    // the bindings lets go of memory bound with Copy::No. The reset's code only repeats a failure
    // that step has already reported.
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
    slot_->borrowed = false;
}

ProtocolError Statement::failure(int code) const { return connection_failure(connection_, code); }

Result<void> Statement::check_bind(int code) const {
    if (code != SQLITE_OK) return fail(failure(code));
    return {};
}

Result<void> Statement::bind(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(handle_, index, value));
}

Result<void> Statement::bind(int index, std::uint64_t value) {
    // 9223372036854775807 is the largest value accepted; one more would turn negative in the cast.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return fail(db_error("integer " + std::to_string(value) + " is too large for a database integer"));
    return bind(index, static_cast<std::int64_t>(value));
}

Result<void> Statement::bind(int index, std::string_view text) {
    return check_bind(sqlite3_bind_text64(handle_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, const std::optional<std::string>& text) {
    // An absent string becomes NULL, while a present but empty one is stored as empty text.
    if (!text) return check_bind(sqlite3_bind_null(handle_, index));
    return bind(index, std::string_view(*text));
}

Result<void> Statement::bind_blob(int index, ByteView bytes, Copy copy) {
    // A null pointer would bind NULL; an empty blob keeps its type.
    static constexpr std::uint8_t kEmpty = 0;
    return check_bind(sqlite3_bind_blob64(handle_, index, bytes.empty() ? &kEmpty : bytes.data(), bytes.size(),
                                          copy == Copy::Yes ? SQLITE_TRANSIENT : SQLITE_STATIC));
}

Result<void> Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(handle_, index)); }

Result<void> Statement::bind_real(int index, double value) {
    return check_bind(sqlite3_bind_double(handle_, index, value));
}

Result<bool> Statement::step() {
    const int code = sqlite3_step(handle_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return fail(failure(code));
}

// Going on to the end matters for writes as well: outside a transaction, a statement's change is
// committed when it finishes.
Result<void> Statement::run() {
    for (;;) {
        QL_TRY(const bool row, step());
        if (!row) return {};
    }
}

// Bindings survive a reset, so values not bound again are reused by the next run.
void Statement::reset() { sqlite3_reset(handle_); }

Result<void> Statement::require_row() {
    QL_TRY(const bool row, step());
    if (!row) return fail(db_error("Query returned no rows"));
    return {};
}

ProtocolError Statement::wrong_type(int column) const {
    const char* name = sqlite3_column_name(handle_, column);
    return db_error("Invalid column type " + std::string(type_name(sqlite3_column_type(handle_, column))) +
                    " at index: " + std::to_string(column) + ", name: " + (name != nullptr ? name : ""));
}

Statement::Storage Statement::storage(int column) const {
    switch (sqlite3_column_type(handle_, column)) {
        case SQLITE_INTEGER: return Storage::Integer;
        case SQLITE_FLOAT: return Storage::Real;
        case SQLITE_TEXT: return Storage::Text;
        case SQLITE_BLOB: return Storage::Blob;
        default: return Storage::Null;
    }
}

// Unlike the checked readers, this converts: an integer 3 reads as 3.0 and NULL as 0.0. Callers
// look at storage() first.
double Statement::real(int column) const { return sqlite3_column_double(handle_, column); }

// A column's value read through one call: the connection has no mutex
// (NOMUTEX), so the row's own value needs no protection, and the calls on it
// do not each look the column up again as sqlite3_column_type, _text and
// _bytes do. A large listing reads eleven columns of every row.
Result<std::int64_t> Statement::integer(int column) const {
    sqlite3_value* value = sqlite3_column_value(handle_, column);
    if (sqlite3_value_type(value) != SQLITE_INTEGER) return fail(wrong_type(column));
    return static_cast<std::int64_t>(sqlite3_value_int64(value));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
    if (sqlite3_column_type(handle_, column) == SQLITE_NULL) return std::optional<std::int64_t>();
    QL_TRY(const auto value, integer(column));
    return std::optional<std::int64_t>(value);
}

namespace {

// The text call comes before the length because it may convert the value to UTF-8, and the length
// must be that of the result. Taking the length from SQLite also keeps embedded zero bytes.
std::string_view text_of(sqlite3_value* value) {
    const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return std::string_view(data, static_cast<std::size_t>(sqlite3_value_bytes(value)));
}

}  // namespace

Result<std::string_view> Statement::text(int column) const {
    sqlite3_value* value = sqlite3_column_value(handle_, column);
    if (sqlite3_value_type(value) != SQLITE_TEXT) return fail(wrong_type(column));
    return text_of(value);
}

Result<std::optional<std::string_view>> Statement::optional_text(int column) const {
    sqlite3_value* value = sqlite3_column_value(handle_, column);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) return std::optional<std::string_view>();
    if (type != SQLITE_TEXT) return fail(wrong_type(column));
    return std::optional<std::string_view>(text_of(value));
}

Result<ByteView> Statement::bytes(int column) const {
    const int type = sqlite3_column_type(handle_, column);
    if (type != SQLITE_BLOB && type != SQLITE_TEXT) return fail(wrong_type(column));
    // An empty blob yields a null pointer with length 0, which is still a valid empty view.
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(handle_, column));
    return ByteView(data, static_cast<std::size_t>(sqlite3_column_bytes(handle_, column)));
}

// ---------------------------------------------------------------- Transaction

Result<Transaction> Transaction::begin(Connection& connection) {
    if (connection.in_transaction()) {
        // Savepoints may share a name: SQLite acts on the innermost match, so nested transactions
        // must end in the reverse order of their start.
        QL_CHECK(connection.execute("SAVEPOINT nested"));
        return Transaction(connection, true);
    }
    QL_CHECK(connection.execute("BEGIN IMMEDIATE"));
    return Transaction(connection, false);
}

Result<Transaction> Transaction::begin_read(Connection& connection) {
    // Plain BEGIN takes no lock yet; the first read fixes the snapshot. SQLite refuses it when a
    // transaction is already open.
    QL_CHECK(connection.execute("BEGIN"));
    return Transaction(connection, false);
}

Transaction::~Transaction() {
    if (connection_ == nullptr) return;
    // Read before the rollback, whose own result would replace the error. For a savepoint,
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE follows.
    const bool full = connection_->found_disk_full();
    // A failed rollback leaves nothing to do: SQLite rolls back on close.
    if (connection_->in_transaction())
        (void)connection_->execute(nested_ ? "ROLLBACK TO nested; RELEASE nested" : "ROLLBACK");
    // Only the outermost transaction does this: the log cannot be checkpointed from inside a
    // transaction still open.
    if (full && !nested_) (void)connection_->give_back_log();
}

Result<void> Transaction::commit() {
    // Detached first, so the destructor does nothing afterwards whatever the outcome. Commit may
    // therefore be called only once.
    Connection* connection = std::exchange(connection_, nullptr);
    auto committed = connection->execute(nested_ ? "RELEASE nested" : "COMMIT");
    if (committed) return committed;
    // A failed COMMIT, such as a busy one, can leave the transaction open, so it is undone here in
    // the destructor's order. The caller gets the commit's failure, not the rollback's.
    const bool full = connection->found_disk_full();
    if (connection->in_transaction())
        (void)connection->execute(nested_ ? "ROLLBACK TO nested; RELEASE nested" : "ROLLBACK");
    if (full && !nested_) (void)connection->give_back_log();
    return committed;
}

}  // namespace quenlatch_store::sqlite
