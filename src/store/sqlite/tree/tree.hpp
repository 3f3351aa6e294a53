#pragma once

// The bitemporal tree: reading the tree of any revision from `entries`.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "protocol/records/entry.hpp"
#include "store/sqlite/database.hpp"

namespace quenlatch_store::sqlite {

using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Tree;

// The texts of the `kind` column: "file", "dir", "symlink".
std::string_view entry_kind_text(EntryKind kind);
// Integrity "unknown entry kind" for any other text.
Result<EntryKind> entry_kind_from_text(std::string_view text);

// The ten entry columns of one row, as views into it (valid until the next
// step). Reading checks every column's type; the kind text stays unchecked.
struct EntryRow {
    std::string_view path;
    std::string_view node_id;
    std::string_view version;
    std::int64_t node_version = 0;
    std::string_view kind;
    std::int64_t mode = 0;
    std::int64_t length = 0;
    std::optional<std::string_view> content_id;
    std::optional<std::string_view> file_version;
    std::optional<std::string_view> symlink;
};

// The entry columns in the order EntryRow reads them, for SELECT lists.
inline constexpr std::string_view kEntryColumns =
    "path, node_id, version, node_version, kind, mode, length, content_id, file_version, symlink";

Result<EntryRow> read_entry_row(const Statement& statement);
Entry to_entry(const EntryRow& row, EntryKind kind);
// The row into an entry that already holds texts, reusing their storage.
void assign_entry(Entry& entry, const EntryRow& row, EntryKind kind);

// Visits the rows of the tree at `revision` (valid_from <= revision, valid_to
// absent or >= revision) in the table's own order, each with its kind and
// valid_from: a scan of the table costs far less than a walk along the path
// index, which looks every row up again. Database failures end the walk at
// once; an unknown kind text is answered only after every row was read, as a
// read of all rows followed by their conversion would answer.
template <class Visit>
Result<void> for_each_entry_at(Connection& connection, std::uint64_t revision, Visit&& visit);

// Where one visited row goes in the tree.
struct TreeOrderKey {
    std::string_view path;
    std::int64_t valid_from = 0;
    std::size_t row = 0;  // the caller's index of the row
    std::uint64_t prefix = 0;  // set by into_tree_order
};
// Sorts into path order and keeps the first row of each path: of two rows of
// one path (which the commit never writes) the lower valid_from counts, as
// along the path index.
void into_tree_order(std::vector<TreeOrderKey>& keys);

// The tree at `revision`, keyed by path.
Result<Tree> entries_at(Connection& connection, std::uint64_t revision);

// The paths whose entry differs between revisions `a` and `b` (in either
// order): every row valid at exactly one of them, in path order.
Result<std::vector<std::string>> paths_changed_between(Connection& connection, std::uint64_t a, std::uint64_t b);

// The entries at `revision` of exactly the given paths (absent ones left out).
Result<Tree> entries_at_paths(Connection& connection, std::uint64_t revision, const std::vector<std::string>& paths);

// The part of the tree at `revision` that holds the given canonical paths,
// their ancestors and everything below them, read along the path index: all
// a plan reads when it only touches those paths.
Result<Tree> entries_around(Connection& connection, std::uint64_t revision, const std::vector<std::string>& paths);

// The entry at the canonical `path` and everything below it at `revision`,
// in path order, read along the path index; the root's is the whole tree.
Result<std::vector<Entry>> entries_within(Connection& connection, std::uint64_t revision, std::string_view path);

// Takes a listing's entries batch by batch, in path order; a failure ends
// the listing.
using EntryBatches = std::function<Result<void>(std::span<const Entry>)>;

// entries_within, read in path order and handed to `take` in batches on a
// second thread while the next rows are read (a listing of a few rows is taken
// where it was read): no entry outlives its batch. The answer is the first
// failure of reading or taking.
Result<void> entries_within_in_batches(Connection& connection, std::uint64_t revision, std::string_view path,
                                       const EntryBatches& take);

// --- implementation

Result<Statement> select_entries_at(Connection& connection, std::uint64_t revision);

// Visits the rows of a statement that selects kEntryColumns and valid_from.
template <class Visit>
Result<void> for_each_entry_row(Statement& statement, Visit&& visit);

template <class Visit>
Result<void> for_each_entry_at(Connection& connection, std::uint64_t revision, Visit&& visit) {
    QL_TRY(Statement statement, select_entries_at(connection, revision));
    return for_each_entry_row(statement, std::forward<Visit>(visit));
}

template <class Visit>
Result<void> for_each_entry_row(Statement& statement, Visit&& visit) {
    std::optional<quenlatch_protocol::ProtocolError> kind_error;
    for (;;) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) break;
        QL_TRY(const EntryRow row, read_entry_row(statement));
        QL_TRY(const std::int64_t valid_from, statement.integer(10));
        if (kind_error) continue;
        auto kind = entry_kind_from_text(row.kind);
        if (kind) visit(row, *kind, valid_from);
        else kind_error = std::move(kind).error();
    }
    if (kind_error) return quenlatch_protocol::fail(std::move(*kind_error));
    return {};
}

}  // namespace quenlatch_store::sqlite
