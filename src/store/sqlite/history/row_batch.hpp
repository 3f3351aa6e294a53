#pragma once

// Revision rows read ahead of the chain check, a batch at a time, with the
// work that depends on a row alone done on every core: its actor and
// changes read where they stand, and its hash over its own stored fields.
// The checks that link one row to the next stay with the caller, in order.

#include <cstddef>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "store/sqlite/database.hpp"
#include "store/sqlite/history/changes_in_place.hpp"
#include "store/sqlite/history/history.hpp"

namespace quenlatch_store::sqlite {

// A row whose actor and changes read in place, with the row's texts.
struct RowInPlace {
    ActorInPlace actor;
    std::vector<ChangeInPlace> changes;

    bool read(const RevisionRowView& row);
};

class RowBatch {
public:
    // What a row gives on its own.
    struct Prepared {
        RowInPlace in_place;
        bool readable_in_place = false;
        // Its hash taken over its stored parent and tree hashes equals its stored hash.
        bool hash_agrees = false;
    };

    // Rows from the statement until the batch is full or the rows end (a
    // database failure is returned); false once they have ended.
    Result<bool> fill(Statement& statement);
    void clear();
    std::size_t size() const { return rows_.size(); }
    const RevisionRowView& row(std::size_t at) const { return rows_[at]; }
    const Prepared& prepared(std::size_t at) const { return prepared_[at]; }

    // The tasks `prepare` takes, each a slice of the rows; each task may
    // run on its own thread, with a hash of its own.
    std::size_t tasks() const;
    void prepare(std::size_t task, quenlatch_core::hash::RevisionHash& hash);

private:
    struct Stored {
        std::int64_t sequence;
        std::size_t begin[7], size[7];
    };
    std::string bytes_;  // every text of the batch's rows, one after another
    std::vector<Stored> stored_;
    std::vector<RevisionRowView> rows_;
    std::vector<Prepared> prepared_;
};

}  // namespace quenlatch_store::sqlite
