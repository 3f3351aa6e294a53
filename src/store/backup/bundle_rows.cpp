#include "store/backup/bundle_rows.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "crypto/secure.hpp"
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

// Batches of rows between the reading thread, the parsing threads and the
// inserting one: parsed in any order, taken in the order they were read, a
// few at most in flight.
struct Batch {
    const CarriedTable* table;
    std::string text;
    std::optional<Result<ParsedRows>> rows;  // once parsed
};

class BatchQueue {
public:
    explicit BatchQueue(unsigned parsers) : in_flight_(parsers + 1) {}

    // Keeps the text, leaving a spent one in its place to be filled again
    // (so that its memory is not faulted in anew); false once the taker stopped.
    bool put(const CarriedTable& table, std::string& text) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return batches_.size() < in_flight_ || stopped_; });
        if (stopped_) return false;
        batches_.push_back(Batch{&table, std::move(text), std::nullopt});
        text.clear();
        if (!spent_.empty()) {
            text.swap(spent_.back());
            spent_.pop_back();
        }
        changed_.notify_all();
        return true;
    }
    // Parses batches until the reader finished and none is left, or the taker stopped.
    void parse() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return unparsed_ < batches_.size() || finished_ || stopped_; });
            if (stopped_ || unparsed_ == batches_.size()) return;
            Batch& batch = batches_[unparsed_++];  // a deque's elements stay where they are
            lock.unlock();
            auto rows = parse_rows(*batch.table, batch.text);
            quenlatch_crypto::wipe(batch.text);
            batch.text.clear();
            lock.lock();
            spent_.push_back(std::move(batch.text));
            batch.rows.emplace(std::move(rows));
            changed_.notify_all();
        }
    }
    // The next batch in reading order, parsed; none once the reader finished
    // and every batch was taken, or once the taker stopped.
    std::optional<Batch> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return (!batches_.empty() && batches_.front().rows) || (finished_ && batches_.empty()) || stopped_;
        });
        if (batches_.empty() || stopped_) return std::nullopt;
        Batch batch = std::move(batches_.front());
        batches_.pop_front();
        --unparsed_;
        changed_.notify_all();
        return batch;
    }
    void finish() { set(finished_); }
    void stop() { set(stopped_); }

private:
    void set(bool& flag) {
        std::lock_guard lock(mutex_);
        flag = true;
        changed_.notify_all();
    }
    const std::size_t in_flight_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> batches_;
    std::vector<std::string> spent_;
    std::size_t unparsed_ = 0;  // batches_ before it are parsed or being parsed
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
            QL_CHECK(reader.take_elements(kBatch, [&](std::string& text) -> Result<void> {
                if (!queue.put(*table, text)) return fail(ProtocolError::internal("restore stopped"));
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

// Rows are read on a thread of their own and parsed on a few more while the
// caller inserts the ones before.
Result<void> read_bundle(int fd, const ExportManifest& manifest, const RowsBatch& rows) {
    const unsigned parsers = std::clamp(std::thread::hardware_concurrency(), 3u, 4u) - 2;
    BatchQueue queue(parsers);
    Result<void> read;
    std::vector<std::jthread> parsing;
    for (unsigned i = 0; i < parsers; ++i) parsing.emplace_back([&] { queue.parse(); });
    std::jthread reading([&] {
        read = read_batches(fd, manifest, queue);
        queue.finish();
    });
    Result<void> inserted;
    while (std::optional<Batch> batch = queue.take()) {
        if (inserted) {
            if (*batch->rows) inserted = rows(*batch->table, **batch->rows);
            else inserted = fail(invalid_payload(batch->rows->error()));
        }
        if (!inserted) queue.stop();
    }
    reading.join();
    for (std::jthread& parser : parsing) parser.join();
    QL_CHECK(inserted);
    return read;
}

}  // namespace quenlatch_store::backup
