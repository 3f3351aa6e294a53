#include "store/backup/bundle_rows.hpp"

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "store/backup/json_stream.hpp"

namespace quenlatch_store::backup {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
namespace json = quenlatch_protocol::json;

namespace {

// Rows are parsed in batches of about this many bytes.
constexpr std::size_t kBatch = std::size_t{1} << 20;

constexpr auto kMemberNames = json::apply(
    [](const auto&... fields) { return std::array<std::string_view, sizeof...(fields)>{fields.name...}; },
    json::Schema<BackupBundle>::fields);

ProtocolError invalid_payload(const ProtocolError& error) {
    return ProtocolError::integrity("invalid backup payload: " + error.message());
}

Result<void> check_members(std::uint32_t schema_version, const ExportManifest& found, const ExportManifest& manifest) {
    if (schema_version > 1 || found.format_version != 1)
        return fail(ProtocolError::integrity("backup format is newer than this binary"));
    if (found != manifest) return fail(ProtocolError::integrity("backup authentication or completion marker mismatch"));
    return {};
}

// Parsed batches passed from the reading thread to the inserting one, a few
// at most in flight.
struct Batch {
    const CarriedTable* table;
    json::Document rows;
};

class BatchQueue {
public:
    // False once the taker stopped.
    bool put(Batch batch) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return batches_.size() < kInFlight || stopped_; });
        if (stopped_) return false;
        batches_.push_back(std::move(batch));
        changed_.notify_all();
        return true;
    }
    // None once the reader finished and every batch was taken.
    std::optional<Batch> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !batches_.empty() || finished_; });
        if (batches_.empty()) return std::nullopt;
        Batch batch = std::move(batches_.front());
        batches_.pop_front();
        changed_.notify_all();
        return batch;
    }
    void finish() { set(finished_); }
    void stop() { set(stopped_); }

private:
    static constexpr std::size_t kInFlight = 3;
    void set(bool& flag) {
        std::lock_guard lock(mutex_);
        flag = true;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> batches_;
    bool finished_ = false;
    bool stopped_ = false;
};

// The reading side: every member read and checked, each batch of rows parsed and put.
Result<void> read_batches(int fd, const ExportManifest& manifest, BatchQueue& queue) {
    TextWindow window(fd);
    TopLevelReader reader(window, "invalid backup payload: ");
    QL_CHECK(reader.open());
    TextRebuilder rebuilt(reader.positional());
    std::string name;
    std::uint32_t schema_version = 1;
    for (std::size_t index = 0;; ++index) {
        QL_TRY(const bool more, reader.next(name));
        if (!more) break;
        if (reader.positional()) name = index < kMemberNames.size() ? kMemberNames[index] : "";
        if (const CarriedTable* table = carried_table_named(name)) {
            QL_CHECK(reader.take_elements(kBatch, [&](std::string_view text) -> Result<void> {
                auto batch = json::Document::parse(text);
                if (!batch) return fail(invalid_payload(batch.error()));
                if (!queue.put(Batch{table, std::move(*batch)})) return fail(ProtocolError::internal("restore stopped"));
                return {};
            }));
            rebuilt.add(name, "[]");
            continue;
        }
        QL_TRY(const std::string_view value, reader.take_value());
        // Refused as soon as they are read, before rows of another format are met.
        if (name == "schema_version") {
            if (auto read = json::from_text<std::uint32_t>(value)) schema_version = *read;
        } else if (name == "manifest") {
            if (auto read = json::from_text<ExportManifest>(value)) QL_CHECK(check_members(schema_version, *read, manifest));
        }
        rebuilt.add(name, value);
    }
    auto bundle = json::from_text<BackupBundle>(std::move(rebuilt).finish());
    if (!bundle) return fail(invalid_payload(bundle.error()));
    return check_members(bundle->schema_version, bundle->manifest, manifest);
}

}  // namespace

// Rows are parsed on a thread of their own while the caller inserts the ones before.
Result<void> read_bundle(int fd, const ExportManifest& manifest, const RowsBatch& rows) {
    BatchQueue queue;
    Result<void> read;
    std::jthread reading([&] {
        read = read_batches(fd, manifest, queue);
        queue.finish();
    });
    Result<void> inserted;
    while (std::optional<Batch> batch = queue.take()) {
        if (inserted) inserted = rows(*batch->table, batch->rows.root());
        if (!inserted) queue.stop();
    }
    reading.join();
    QL_CHECK(inserted);
    return read;
}

}  // namespace quenlatch_store::backup
