/*
 * Turns rows into one growing text and an index of its pieces, sharing the work between two
 * threads through a ring of batches. Rows fill the current batch; a full one is passed over by
 * raising handed_on_, and the writing thread catches up by raising written_, both under mutex_.
 * Taking the result joins that thread, writes the last partial batch on the caller's thread and
 * sorts the pieces, so it has to come after the last row, and once only, as the text is moved out.
 */
#include "store/sqlite/written_rows.hpp"

#include <utility>

namespace quenlatch_store::sqlite {

// Only a reference is kept, so the writer passed in must outlive this object.
WrittenRows::WrittenRows(const EntryWriter& write) : write_(write) {}

WrittenRows::~WrittenRows() { stop_writing(); }

void WrittenRows::add(const EntryRow& row, EntryKind kind, std::int64_t valid_from) {
    Batch& batch = batches_[handed_on_ % kBatches];
    // The vectors keep their length when a batch is reused; size alone tells how many entries
    // count.
    if (batch.entries.size() == batch.size) {
        batch.entries.emplace_back();
        batch.valid_from.emplace_back();
    }
    assign_entry(batch.entries[batch.size], row, kind);
    batch.valid_from[batch.size] = valid_from;
    if (++batch.size == kBatchRows) hand_on();
}

// The filled batch goes to the writing thread (started with the first one: a
// small listing is written where it was read); waits until the next batch is
// free again (or the writing failed: take_ordered tells it).
void WrittenRows::hand_on() {
    std::unique_lock lock(mutex_);
    ++handed_on_;
    changed_.notify_all();
    if (!writer_.joinable()) writer_ = std::thread([this] { write_handed_on(); });
    // With 4 handed on and 0 written, the next slot is 4 % 4 = 0, which the writing thread may
    // still be reading, so refilling it has to wait.
    changed_.wait(lock, [&] { return handed_on_ - written_ < kBatches || failure_; });
    batches_[handed_on_ % kBatches].size = 0;
}

void WrittenRows::write(const Batch& batch) {
    for (std::size_t i = 0; i < batch.size; ++i) {
        const Entry& entry = batch.entries[i];
        const std::size_t offset = text_.size();
        write_(text_, entry);
        rows_.push_back({{offset, text_.size() - offset}, paths_.size(), entry.path.size(), batch.valid_from[i]});
        paths_.append(entry.path);
    }
}

void WrittenRows::write_handed_on() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return written_ < handed_on_ || finished_; });
        // Being finished does not end the loop by itself: batches already handed on are written
        // first.
        if (written_ == handed_on_ || failure_) return;
        const Batch& batch = batches_[written_ % kBatches];
        // Writing needs no lock, since the slot is not refilled before written_ has passed it.
        lock.unlock();
        try {
            write(batch);
        } catch (...) {
            // Told on the reading thread, where the listing's errors go.
            lock.lock();
            failure_ = std::current_exception();
            finished_ = true;
            changed_.notify_all();
            return;
        }
        lock.lock();
        ++written_;
        changed_.notify_all();
    }
}

void WrittenRows::stop_writing() {
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    if (writer_.joinable()) writer_.join();
}

WrittenEntries WrittenRows::take_ordered() {
    stop_writing();
    if (failure_) std::rethrow_exception(failure_);
    write(batches_[handed_on_ % kBatches]);
    // Viewed only after the last write, because appending could move the string's storage.
    const std::string_view paths = paths_;
    std::vector<TreeOrderKey> keys(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        keys[i] = {paths.substr(rows_[i].path_offset, rows_[i].path_size), rows_[i].valid_from, i};
    into_tree_order(keys);
    WrittenEntries written{std::move(text_), {}};
    written.in_order.reserve(keys.size());
    for (const auto& key : keys) written.in_order.push_back(rows_[key.row].text);
    return written;
}

}  // namespace quenlatch_store::sqlite
