#include "store/search/vector_snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <optional>

#include "store/sqlite/ids.hpp"

namespace quenlatch_store::search {

namespace {

using quenlatch_protocol::Result;
using sqlite::Connection;

constexpr std::size_t kKeptSnapshots = 2;
// Patching re-reads the listed rows one by one; past this share of the
// snapshot (plus a few rows) a full read costs less.
constexpr std::size_t kPatchShare = 4;
constexpr std::size_t kFewRows = 64;

constexpr std::string_view kTrackingTables =
    "CREATE TEMP TABLE IF NOT EXISTS memory_recall_token(token TEXT NOT NULL);"
    "CREATE TEMP TABLE IF NOT EXISTS memory_vec_changed(row INTEGER, path TEXT);";

// Made anew before each full read, so that they follow the table as it is
// now (dropping a table drops its triggers). Both the rowid and the path
// are listed: a REPLACE removes a row without firing the delete trigger, but
// the row it removes shares the new row's rowid or path.
constexpr std::string_view kTrackingTriggers =
    "DROP TRIGGER IF EXISTS temp.memory_vec_inserted;"
    "DROP TRIGGER IF EXISTS temp.memory_vec_deleted;"
    "DROP TRIGGER IF EXISTS temp.memory_vec_updated;"
    "CREATE TEMP TRIGGER memory_vec_inserted AFTER INSERT ON main.memory_vec BEGIN "
    "INSERT INTO memory_vec_changed(row, path) VALUES(new.rowid, new.path); END;"
    "CREATE TEMP TRIGGER memory_vec_deleted AFTER DELETE ON main.memory_vec BEGIN "
    "INSERT INTO memory_vec_changed(row, path) VALUES(old.rowid, old.path); END;"
    "CREATE TEMP TRIGGER memory_vec_updated AFTER UPDATE ON main.memory_vec BEGIN "
    "INSERT INTO memory_vec_changed(row, path) VALUES(old.rowid, old.path), (new.rowid, new.path); END;"
    "DELETE FROM temp.memory_vec_changed;";

constexpr std::string_view kAllRows =
    "SELECT rowid, path, project, memory_type, model_id, vector FROM memory_vec ORDER BY rowid";
constexpr std::string_view kChangedRows =
    "SELECT rowid, path, project, memory_type, model_id, vector FROM memory_vec\n"
    "WHERE rowid IN (SELECT row FROM temp.memory_vec_changed)\n"
    "OR path IN (SELECT path FROM temp.memory_vec_changed)\n"
    "ORDER BY rowid";

struct Signature {
    std::string token;
    std::int64_t total_changes = 0;
    std::int64_t data_version = 0;
    std::int64_t schema_version = 0;
    bool operator==(const Signature&) const = default;
    // Whether only this connection has written since: then the listed rows
    // are all that changed.
    bool patchable_to(const Signature& now) const {
        return token == now.token && data_version == now.data_version && schema_version == now.schema_version;
    }
};

struct Cached {
    const Connection* connection = nullptr;
    Signature signature;
    std::shared_ptr<VectorSnapshot> snapshot;
};

std::mutex cache_mutex;
std::list<Cached> cache;  // most recently used first

Result<std::int64_t> single_integer(Connection& connection, std::string_view sql) {
    QL_TRY(auto statement, connection.prepare(sql));
    QL_CHECK(statement.require_row());
    return statement.integer(0);
}

// This connection's token, made on first use.
Result<std::string> connection_token(Connection& connection) {
    QL_CHECK(connection.execute(kTrackingTables));
    {
        QL_TRY(auto statement, connection.prepare("SELECT token FROM temp.memory_recall_token"));
        QL_TRY(const bool row_ready, statement.step());
        if (row_ready) {
            QL_TRY(const std::string_view token, statement.text(0));
            return std::string(token);
        }
    }
    QL_TRY(std::string token, sqlite::random_uuid());
    QL_TRY(auto statement, connection.prepare("INSERT INTO temp.memory_recall_token(token) VALUES(?1)"));
    QL_CHECK(statement.bind(1, token));
    QL_CHECK(statement.run());
    return token;
}

// Read before the rows, so that a change another connection makes meanwhile
// shows as a change next time. The count of this connection's own changes
// is taken once the snapshot is made.
Result<Signature> signature_of(Connection& connection) {
    Signature signature;
    QL_TRY(signature.token, connection_token(connection));
    QL_TRY(signature.data_version, connection.data_version());
    QL_TRY(signature.schema_version, single_integer(connection, "PRAGMA schema_version"));
    return signature;
}

// Gives each distinct text one id. Rows come grouped by path and mostly
// share their other texts, so the last id of each column is tried first.
class Interner {
public:
    explicit Interner(VectorSnapshot& snapshot) : texts_(snapshot.texts), ids_(snapshot.text_ids) {}
    std::uint32_t operator()(std::string_view text, std::uint32_t& last) {
        if (last < texts_.size() && texts_[last] == text) return last;
        const auto found = ids_.find(std::string(text));
        if (found != ids_.end()) return last = found->second;
        const auto id = static_cast<std::uint32_t>(texts_.size());
        texts_.emplace_back(text);
        ids_.emplace(texts_.back(), id);
        return last = id;
    }

private:
    std::vector<std::string>& texts_;
    std::unordered_map<std::string, std::uint32_t>& ids_;
};

bool all_finite(const float* values, std::size_t count) {
    bool finite = true;
    for (std::size_t i = 0; i < count; ++i) finite &= std::isfinite(values[i]);
    return finite;
}

// Appends the rows of a statement over the columns of `kAllRows`.
Result<void> append_rows(sqlite::Statement& statement, VectorSnapshot& snapshot) {
    Interner intern(snapshot);
    constexpr auto kNone = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t last_path = kNone, last_project = kNone, last_type = kNone, last_model = kNone;
    for (;;) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) break;
        const auto rowid = statement.integer(0);
        const auto path = statement.text(1);
        const auto project = statement.text(2);
        const auto memory_type = statement.text(3);
        const auto model_id = statement.text(4);
        const auto vector = statement.bytes(5);
        if (!rowid || !path || !project || !memory_type || !model_id || !vector) continue;
        VectorSnapshot::Row row{*rowid,
                                intern(*path, last_path),
                                intern(*project, last_project),
                                intern(*memory_type, last_type),
                                intern(*model_id, last_model),
                                snapshot.floats.size(),
                                static_cast<std::uint32_t>(vector->size() / sizeof(float))};
        snapshot.floats.resize(row.offset + row.length);
        float* floats = snapshot.floats.data() + row.offset;
        if (row.length != 0) std::memcpy(floats, vector->data(), row.length * sizeof(float));
        row.finite = all_finite(floats, row.length);
        snapshot.rows.push_back(row);
    }
    return {};
}

// Fills `snapshot`, whose buffers may hold an earlier snapshot: their
// memory is reused, as fresh memory costs a page fault per page touched.
Result<void> read_snapshot(Connection& connection, VectorSnapshot& snapshot) {
    snapshot.texts.clear();
    snapshot.text_ids.clear();
    snapshot.rows.clear();
    snapshot.floats.clear();
    snapshot.unused_floats = 0;
    QL_TRY(auto statement, connection.prepare(kAllRows));
    return append_rows(statement, snapshot);
}

struct ChangeList {
    std::vector<std::int64_t> rowids;  // sorted
    std::vector<bool> path_ids;        // by text id
    std::size_t entries = 0;
};

Result<ChangeList> listed_changes(Connection& connection, const VectorSnapshot& snapshot) {
    ChangeList changes;
    changes.path_ids.assign(snapshot.texts.size(), false);
    QL_TRY(auto statement, connection.prepare("SELECT row, path FROM temp.memory_vec_changed"));
    for (;;) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) break;
        ++changes.entries;
        if (const auto rowid = statement.integer(0)) changes.rowids.push_back(*rowid);
        if (const auto path = statement.text(1)) {
            const auto found = snapshot.text_ids.find(std::string(*path));
            if (found != snapshot.text_ids.end()) changes.path_ids[found->second] = true;
        }
    }
    std::sort(changes.rowids.begin(), changes.rowids.end());
    return changes;
}

// Brings `snapshot` up to date with the rows this connection listed;
// false when a full read is the better course.
Result<bool> patch_snapshot(Connection& connection, VectorSnapshot& snapshot) {
    if (snapshot.unused_floats > snapshot.floats.size() / 2) return false;
    QL_TRY(const ChangeList changes, listed_changes(connection, snapshot));
    if (changes.entries > snapshot.rows.size() / kPatchShare + kFewRows) return false;
    if (changes.entries != 0) {
        std::size_t kept = 0;
        for (const auto& row : snapshot.rows) {
            const bool changed = changes.path_ids[row.path] ||
                                 std::binary_search(changes.rowids.begin(), changes.rowids.end(), row.rowid);
            if (changed) {
                snapshot.unused_floats += row.length;
                continue;
            }
            snapshot.rows[kept++] = row;
        }
        snapshot.rows.resize(kept);
        {
            QL_TRY(auto statement, connection.prepare(kChangedRows));
            QL_CHECK(append_rows(statement, snapshot));
        }
        // New rows mostly come last; a row put back in place keeps its rowid.
        std::inplace_merge(snapshot.rows.begin(), snapshot.rows.begin() + static_cast<std::ptrdiff_t>(kept),
                           snapshot.rows.end(), [](const auto& a, const auto& b) { return a.rowid < b.rowid; });
        QL_CHECK(connection.execute("DELETE FROM temp.memory_vec_changed"));
    }
    return true;
}

Result<std::shared_ptr<const VectorSnapshot>> read_uncached(Connection& connection) {
    auto fresh = std::make_shared<VectorSnapshot>();
    QL_CHECK(read_snapshot(connection, *fresh));
    return std::shared_ptr<const VectorSnapshot>(std::move(fresh));
}

}  // namespace

Result<std::shared_ptr<const VectorSnapshot>> vector_snapshot(Connection& connection) {
    // Within a transaction the rows read may yet be rolled back, and without
    // a way to tell changes apart (no temporary table, say) nothing could be
    // trusted later: either way the rows are read for this recall alone.
    if (connection.in_transaction()) return read_uncached(connection);
    auto signed_state = signature_of(connection);
    if (!signed_state) return read_uncached(connection);
    Signature& signature = *signed_state;
    signature.total_changes = connection.total_changes();

    std::shared_ptr<VectorSnapshot> earlier;
    bool patchable = false;
    {
        const std::lock_guard lock(cache_mutex);
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->connection != &connection) continue;
            if (it->signature == signature) {
                cache.splice(cache.begin(), cache, it);
                return std::shared_ptr<const VectorSnapshot>(cache.front().snapshot);
            }
            patchable = it->signature.patchable_to(signature);
            earlier = std::move(it->snapshot);
            cache.erase(it);
            break;
        }
    }
    // Outdated buffers are patched or reused when no recall holds them any
    // more; a snapshot still in use is patched as a copy.
    std::shared_ptr<VectorSnapshot> snapshot;
    if (earlier && earlier.use_count() == 1) snapshot = std::move(earlier);
    else if (earlier && patchable) snapshot = std::make_shared<VectorSnapshot>(*earlier);
    else {
        snapshot = std::make_shared<VectorSnapshot>();
        patchable = false;
    }

    bool patched = false;
    if (patchable) {
        QL_TRY(patched, patch_snapshot(connection, *snapshot));
    }
    if (!patched) {
        if (!connection.execute(kTrackingTriggers)) return read_uncached(connection);
        QL_CHECK(read_snapshot(connection, *snapshot));
    }
    signature.total_changes = connection.total_changes();
    const std::lock_guard lock(cache_mutex);
    cache.push_front(Cached{&connection, std::move(signature), snapshot});
    if (cache.size() > kKeptSnapshots) cache.pop_back();
    return std::shared_ptr<const VectorSnapshot>(std::move(snapshot));
}

}  // namespace quenlatch_store::search
