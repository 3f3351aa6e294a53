#pragma once

// The rows of a listing handed on in path order, in batches, to a thread that
// takes them (lays them out, sends them) while the next ones are read, so
// that a large listing costs about the longest of reading and taking rather
// than their sum.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/sqlite/tree/tree.hpp"

namespace quenlatch_store::sqlite {

class HandedRows {
public:
    explicit HandedRows(const EntryBatches& take);
    // A listing abandoned halfway stops its taking thread.
    ~HandedRows();
    HandedRows(const HandedRows&) = delete;
    HandedRows& operator=(const HandedRows&) = delete;

    // On the reading thread, rows in path order: of two rows of one path
    // (which the commit never writes) the first counts.
    void add(const EntryRow& row, EntryKind kind, std::int64_t valid_from);
    auto visitor() {
        return [this](const EntryRow& row, EntryKind kind, std::int64_t valid_from) { add(row, kind, valid_from); };
    }

    // After the last row: every batch taken, or the first failure of taking.
    Result<void> finish();

private:
    struct Batch {
        std::vector<Entry> entries;  // their texts' storage reused batch after batch
        std::size_t size = 0;
    };
    static constexpr std::size_t kBatchRows = 256;
    static constexpr std::size_t kBatches = 4;

    void hand_on();
    void take_handed_on();
    void stop_taking();

    const EntryBatches& take_;
    std::vector<Batch> batches_{kBatches};
    std::string last_path_;
    bool any_row_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t handed_on_ = 0;
    std::size_t taken_ = 0;
    bool finished_ = false;
    std::optional<quenlatch_protocol::ProtocolError> refused_;
    std::exception_ptr failure_;
    std::thread taker_;
};

}  // namespace quenlatch_store::sqlite
