/*
 * Copies a run of revision rows out of a statement into one buffer, then parses and hashes them in
 * independent slices. fill must finish before prepare runs, and a row's prepared result counts
 * only once the task covering it is done. The row views point into the batch's buffer, so they
 * last until the next fill or clear.
 */
#include "store/sqlite/history/row_batch.hpp"

#include <array>

namespace quenlatch_store::sqlite {
namespace {

// Rows a batch holds: enough that the workers' start is paid for, few
// enough that a batch's texts stay in the processor's cache.
constexpr std::size_t kRows = 2048;
// Rows one task prepares.
constexpr std::size_t kRowsPerTask = 64;

// An absent side is hashed as the text null.
std::string_view json_or_null(const std::optional<EntryInPlace>& entry) { return entry ? entry->json : "null"; }

}  // namespace

// A negative sequence is declined here, which leaves it to the full decoding to report and keeps
// the cast in prepare valid.
bool RowInPlace::read(const RevisionRowView& row) {
    return row.sequence >= 0 && read_actor_in_place(row.actor, actor) && read_changes_in_place(row.changes, changes);
}

// prepared_ is left alone, so its memory serves the next batch. It can therefore be longer than
// rows_, which alone gives the size.
void RowBatch::clear() {
    bytes_.clear();
    stored_.clear();
    rows_.clear();
}

// When the batch fills up exactly at the last row this still returns true, and the next fill gives
// an empty batch and false. On a failure rows_ is left empty.
Result<bool> RowBatch::fill(Statement& statement) {
    clear();
    bool more = true;
    while (stored_.size() < kRows) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) {
            more = false;
            break;
        }
        QL_TRY(const RevisionRowView row, read_revision_row(statement));
        Stored stored{.sequence = row.sequence, .begin = {}, .size = {}};
        const std::array texts{row.hash,         row.parent_hash, row.tree_hash, row.timestamp,
                               row.operation_id, row.actor,       row.changes};
        for (std::size_t column = 0; column < texts.size(); ++column) {
            // Offsets are kept rather than views, since a later append may move the buffer.
            stored.begin[column] = bytes_.size();
            stored.size[column] = texts[column].size();
            bytes_.append(texts[column]);
        }
        stored_.push_back(stored);
    }
    // The views are taken once the texts no longer move.
    const std::string_view bytes(bytes_);
    for (const Stored& stored : stored_) {
        const auto text = [&](std::size_t column) { return bytes.substr(stored.begin[column], stored.size[column]); };
        rows_.push_back({stored.sequence, text(0), text(1), text(2), text(3), text(4), text(5), text(6)});
    }
    if (prepared_.size() < rows_.size()) prepared_.resize(rows_.size());
    return more;
}

// Rounded up: 2048 rows make 32 tasks, 65 rows make 2, and none make 0.
std::size_t RowBatch::tasks() const { return (rows_.size() + kRowsPerTask - 1) / kRowsPerTask; }

void RowBatch::prepare(std::size_t task, quenlatch_core::hash::RevisionHash& hash) {
    // The last slice may be short: with 65 rows, task 1 covers row 64 alone. Slices do not
    // overlap, so tasks write to separate elements of prepared_ and need no lock.
    const std::size_t end = std::min(rows_.size(), (task + 1) * kRowsPerTask);
    for (std::size_t at = task * kRowsPerTask; at < end; ++at) {
        const RevisionRowView& row = rows_[at];
        Prepared& prepared = prepared_[at];
        prepared.readable_in_place = prepared.in_place.read(row);
        // The slot may still hold an earlier batch's result, so it is reset before a row that does
        // not read in place is skipped.
        prepared.hash_agrees = false;
        if (!prepared.readable_in_place) continue;
        const ActorInPlace& actor = prepared.in_place.actor;
        // The hash takes the row's fields first, then its changes in stored order.
        hash.begin(row.parent_hash, row.tree_hash, static_cast<std::uint64_t>(row.sequence), row.timestamp,
                   row.operation_id, actor.actor, actor.session, actor.task, actor.summary);
        for (const auto& change : prepared.in_place.changes)
            hash.change(change.operation, json_or_null(change.before), json_or_null(change.after));
        prepared.hash_agrees = hash.finish() == row.hash;
    }
}

}  // namespace quenlatch_store::sqlite
