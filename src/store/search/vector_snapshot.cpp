#include "store/search/vector_snapshot.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <unordered_map>

#include "store/sqlite/ids.hpp"

namespace quenlatch_store::search {

namespace {

using quenlatch_protocol::Result;
using sqlite::Connection;

constexpr std::size_t kKeptSnapshots = 2;

struct Signature {
    std::string token;
    std::int64_t total_changes = 0;
    std::int64_t data_version = 0;
    std::int64_t schema_version = 0;
    bool operator==(const Signature&) const = default;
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
    QL_CHECK(connection.execute("CREATE TEMP TABLE IF NOT EXISTS memory_recall_token(token TEXT NOT NULL)"));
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

Result<Signature> signature_of(Connection& connection) {
    Signature signature;
    QL_TRY(signature.token, connection_token(connection));
    QL_TRY(signature.total_changes, single_integer(connection, "SELECT total_changes()"));
    QL_TRY(signature.data_version, single_integer(connection, "PRAGMA data_version"));
    QL_TRY(signature.schema_version, single_integer(connection, "PRAGMA schema_version"));
    return signature;
}

// Gives each distinct text one id. Rows come grouped by path and mostly
// share their other texts, so the last id of each column is tried first.
class Interner {
public:
    explicit Interner(std::vector<std::string>& texts) : texts_(texts) {}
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
    std::unordered_map<std::string, std::uint32_t> ids_;
};

bool all_finite(const float* values, std::size_t count) {
    bool finite = true;
    for (std::size_t i = 0; i < count; ++i) finite &= std::isfinite(values[i]);
    return finite;
}

// Fills `snapshot`, whose buffers may hold an earlier snapshot: their
// memory is reused, as fresh memory costs a page fault per page touched.
Result<void> read_snapshot(Connection& connection, VectorSnapshot& snapshot) {
    snapshot.texts.clear();
    snapshot.rows.clear();
    snapshot.floats.clear();
    Interner intern(snapshot.texts);
    constexpr auto kNone = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t last_path = kNone, last_project = kNone, last_type = kNone, last_model = kNone;
    QL_TRY(auto statement, connection.prepare("SELECT path, project, memory_type, model_id, vector FROM memory_vec"));
    for (;;) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) break;
        const auto path = statement.text(0);
        const auto project = statement.text(1);
        const auto memory_type = statement.text(2);
        const auto model_id = statement.text(3);
        const auto vector = statement.bytes(4);
        if (!path || !project || !memory_type || !model_id || !vector) continue;
        VectorSnapshot::Row row{intern(*path, last_path),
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

}  // namespace

Result<std::shared_ptr<const VectorSnapshot>> vector_snapshot(Connection& connection) {
    const auto signed_state = signature_of(connection);
    if (!signed_state) {
        // Without a way to tell changes apart (no temporary table, say),
        // nothing is kept: the rows are read for this recall alone.
        auto fresh = std::make_shared<VectorSnapshot>();
        QL_CHECK(read_snapshot(connection, *fresh));
        return std::shared_ptr<const VectorSnapshot>(std::move(fresh));
    }
    const Signature& signature = *signed_state;
    std::shared_ptr<VectorSnapshot> snapshot;
    {
        const std::lock_guard lock(cache_mutex);
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->connection != &connection) continue;
            if (it->signature == signature) {
                cache.splice(cache.begin(), cache, it);
                return std::shared_ptr<const VectorSnapshot>(cache.front().snapshot);
            }
            // Outdated: its buffers are reused when no recall holds it any more.
            if (it->snapshot.use_count() == 1) snapshot = std::move(it->snapshot);
            cache.erase(it);
            break;
        }
    }
    if (!snapshot) snapshot = std::make_shared<VectorSnapshot>();
    QL_CHECK(read_snapshot(connection, *snapshot));
    const std::lock_guard lock(cache_mutex);
    cache.push_front(Cached{&connection, signature, snapshot});
    if (cache.size() > kKeptSnapshots) cache.pop_back();
    return std::shared_ptr<const VectorSnapshot>(std::move(snapshot));
}

}  // namespace quenlatch_store::search
