#pragma once

// The rows of one revision written as text while they are read: the reading
// thread hands them on in batches to a thread that writes them, so that a
// large listing costs about the longer of the two rather than their sum.
// The texts are then put into tree order.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/sqlite/tree.hpp"

namespace quenlatch_store::sqlite {

class WrittenRows {
public:
    explicit WrittenRows(const EntryWriter& write);
    // A listing abandoned halfway stops its writing thread.
    ~WrittenRows();
    WrittenRows(const WrittenRows&) = delete;
    WrittenRows& operator=(const WrittenRows&) = delete;

    // On the reading thread.
    void add(const EntryRow& row, EntryKind kind, std::int64_t valid_from);
    auto visitor() {
        return [this](const EntryRow& row, EntryKind kind, std::int64_t valid_from) { add(row, kind, valid_from); };
    }

    // After the last row: every text written, in path order.
    WrittenEntries take_ordered();

private:
    struct Batch {
        std::vector<Entry> entries;  // their texts' storage reused batch after batch
        std::vector<std::int64_t> valid_from;
        std::size_t size = 0;
    };
    struct Row {
        WrittenEntries::Piece text;
        std::size_t path_offset = 0;
        std::size_t path_size = 0;
        std::int64_t valid_from = 0;
    };
    static constexpr std::size_t kBatchRows = 256;
    static constexpr std::size_t kBatches = 4;

    void write(const Batch& batch);
    void hand_on();
    void write_handed_on();
    void stop_writing();

    const EntryWriter& write_;
    std::vector<Batch> batches_{kBatches};
    // Written by the writing thread once it runs (by the reading one before).
    std::string text_;
    std::string paths_;  // every row's path, one after the other
    std::vector<Row> rows_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t handed_on_ = 0;
    std::size_t written_ = 0;
    bool finished_ = false;
    std::exception_ptr failure_;
    std::thread writer_;
};

}  // namespace quenlatch_store::sqlite
