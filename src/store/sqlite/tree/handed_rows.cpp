#include "store/sqlite/tree/handed_rows.hpp"

#include <span>
#include <utility>

namespace quenlatch_store::sqlite {

HandedRows::HandedRows(const EntryBatches& take) : take_(take) {}

HandedRows::~HandedRows() { stop_taking(); }

void HandedRows::add(const EntryRow& row, EntryKind kind, std::int64_t) {
    if (any_row_ && row.path == last_path_) return;
    any_row_ = true;
    last_path_.assign(row.path);
    Batch& batch = batches_[handed_on_ % kBatches];
    if (batch.entries.size() == batch.size) batch.entries.emplace_back();
    assign_entry(batch.entries[batch.size], row, kind);
    if (++batch.size == kBatchRows) hand_on();
}

// The filled batch goes to the taking thread (started with the first one: a
// small listing is taken where it was read); waits until the next batch is
// free again. Once taking failed, the rest is dropped (finish tells why).
void HandedRows::hand_on() {
    std::unique_lock lock(mutex_);
    if (refused_ || failure_) {
        batches_[handed_on_ % kBatches].size = 0;
        return;
    }
    ++handed_on_;
    changed_.notify_all();
    if (!taker_.joinable()) taker_ = std::thread([this] { take_handed_on(); });
    changed_.wait(lock, [&] { return handed_on_ - taken_ < kBatches || refused_ || failure_; });
    batches_[handed_on_ % kBatches].size = 0;
}

void HandedRows::take_handed_on() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return taken_ < handed_on_ || finished_; });
        if (taken_ == handed_on_) return;
        const Batch& batch = batches_[taken_ % kBatches];
        lock.unlock();
        Result<void> taken;
        std::exception_ptr thrown;
        try {
            taken = take_(std::span<const Entry>(batch.entries.data(), batch.size));
        } catch (...) {
            // Told on the reading thread, where the listing's errors go.
            thrown = std::current_exception();
        }
        lock.lock();
        if (thrown || !taken) {
            failure_ = thrown;
            if (!taken) refused_ = std::move(taken).error();
            changed_.notify_all();
            return;
        }
        ++taken_;
        changed_.notify_all();
    }
}

void HandedRows::stop_taking() {
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    if (taker_.joinable()) taker_.join();
}

Result<void> HandedRows::finish() {
    stop_taking();
    if (failure_) std::rethrow_exception(failure_);
    if (refused_) return quenlatch_protocol::fail(std::move(*refused_));
    const Batch& last = batches_[handed_on_ % kBatches];
    return take_(std::span<const Entry>(last.entries.data(), last.size));
}

}  // namespace quenlatch_store::sqlite
