/*
 * Reads the tree as it stood at a given revision from the entries table, where each row carries
 * the span of revisions it is valid for. The queries differ in the paths they cover, but they feed
 * their rows to a visitor of the same shape. TreeRows gathers rows in any order and sorts them at
 * the end; HandedRows needs them in path order from the start and passes them on in batches during
 * the read. Both keep one row for each path, the first they come to in their order.
 */
#include "store/sqlite/tree/tree.hpp"

#include "store/sqlite/tree/handed_rows.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <set>
#include <string>

namespace quenlatch_store::sqlite {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// A text's position is the numeric value of its EntryKind, and both conversions below rely on
// that. The order must follow the enum, and a kind without a text here would index past the end.
constexpr std::array<std::string_view, 3> kKindTexts = {"file", "dir", "symlink"};

std::optional<std::string> owned(const std::optional<std::string_view>& text) {
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

}  // namespace

std::string_view entry_kind_text(EntryKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

Result<EntryKind> entry_kind_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kKindTexts.size(); ++i)
        if (kKindTexts[i] == text) return static_cast<EntryKind>(i);
    return fail(ProtocolError::integrity("unknown entry kind"));
}

// The column numbers follow the order of kEntryColumns, so a change to that list has to be matched
// here. The texts are views into the statement's current row and must be copied before it steps
// on.
Result<EntryRow> read_entry_row(const Statement& statement) {
    EntryRow row;
    QL_TRY(row.path, statement.text(0));
    QL_TRY(row.node_id, statement.text(1));
    QL_TRY(row.version, statement.text(2));
    QL_TRY(row.node_version, statement.integer(3));
    QL_TRY(row.kind, statement.text(4));
    QL_TRY(row.mode, statement.integer(5));
    QL_TRY(row.length, statement.integer(6));
    QL_TRY(row.content_id, statement.optional_text(7));
    QL_TRY(row.file_version, statement.optional_text(8));
    QL_TRY(row.symlink, statement.optional_text(9));
    return row;
}

Entry to_entry(const EntryRow& row, EntryKind kind) {
    return Entry{
        .path = std::string(row.path),
        .node_id = std::string(row.node_id),
        .version = std::string(row.version),
        .node_version = static_cast<std::uint64_t>(row.node_version),
        .kind = kind,
        .mode = static_cast<std::uint32_t>(row.mode),
        .length = static_cast<std::uint64_t>(row.length),
        .content_id = owned(row.content_id),
        .file_version = owned(row.file_version),
        .symlink = owned(row.symlink),
    };
}

// Gives the same result as to_entry but writes into an existing entry, so that its strings can
// reuse their storage. The entry still holds an earlier row's values, so each field must be
// written; a field added to Entry belongs in both functions.
void assign_entry(Entry& entry, const EntryRow& row, EntryKind kind) {
    const auto assign_optional = [](std::optional<std::string>& into, const std::optional<std::string_view>& text) {
        // A missing text has to clear the old value, or a directory read after a file would keep
        // that file's content_id.
        if (!text) into.reset();
        else if (into) into->assign(*text);
        else into.emplace(*text);
    };
    entry.path.assign(row.path);
    entry.node_id.assign(row.node_id);
    entry.version.assign(row.version);
    entry.node_version = static_cast<std::uint64_t>(row.node_version);
    entry.kind = kind;
    entry.mode = static_cast<std::uint32_t>(row.mode);
    entry.length = static_cast<std::uint64_t>(row.length);
    assign_optional(entry.content_id, row.content_id);
    assign_optional(entry.file_version, row.file_version);
    assign_optional(entry.symlink, row.symlink);
}

// Both ends of the span are inclusive and a null valid_to means still valid: a row from 3 to 5 is
// seen at 3, 4 and 5 but not at 6. NOT INDEXED keeps the read to the table's own order, so the
// rows do not come sorted by path.
Result<Statement> select_entries_at(Connection& connection, std::uint64_t revision) {
    static const std::string sql = "SELECT " + std::string(kEntryColumns) +
                                   ", valid_from FROM entries NOT INDEXED"
                                   " WHERE valid_from <= ?1 AND (valid_to IS NULL OR valid_to >= ?1)";
    QL_TRY(Statement statement, connection.prepare(sql));
    QL_CHECK(statement.bind(1, revision));
    return statement;
}

namespace {

// A path's first eight bytes as one number in their order, shorter paths
// padded with zero bytes: two prefixes that differ order their paths.
std::uint64_t order_prefix(std::string_view path) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, path.data(), std::min<std::size_t>(path.size(), sizeof bytes));
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    // The first byte has to be the most significant for numbers to order like texts, hence the
    // swap on little-endian machines: "ab" becomes 0x6162000000000000.
    return std::endian::native == std::endian::little ? std::byteswap(word) : word;
}

}  // namespace

void into_tree_order(std::vector<TreeOrderKey>& keys) {
    // Most comparisons end on the prefixes, without a call to compare the texts.
    for (auto& key : keys) key.prefix = order_prefix(key.path);
    std::sort(keys.begin(), keys.end(), [](const TreeOrderKey& a, const TreeOrderKey& b) {
        // Equal prefixes do not mean equal paths: "projects/a" and "projects/b" share their first
        // eight bytes, so the full texts decide.
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const int order = a.path.compare(b.path);
        return order != 0 ? order < 0 : a.valid_from < b.valid_from;
    });
    // Needs the sort above, which puts rows of one path side by side with the lowest valid_from
    // first. Of two rows for "a" valid from 3 and from 7, the one from 3 stays.
    const auto duplicates = std::unique(keys.begin(), keys.end(),
                                        [](const TreeOrderKey& a, const TreeOrderKey& b) { return a.path == b.path; });
    keys.erase(duplicates, keys.end());
}

namespace {

// Rows of one revision gathered in any order, put into tree order.
class TreeRows {
public:
    // The two vectors grow in step, so one index finds both an entry and its valid_from.
    void add(const EntryRow& row, EntryKind kind, std::int64_t valid_from) {
        rows_.push_back(to_entry(row, kind));
        valid_from_.push_back(valid_from);
    }

    // The entries in path order, without a map when none is needed.
    std::vector<Entry> take_ordered() {
        // Small keys are sorted in place of whole entries, and each remembers its entry's index,
        // so an entry is moved only once, into its final place.
        std::vector<TreeOrderKey> keys(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) keys[i] = {rows_[i].path, valid_from_[i], i};
        into_tree_order(keys);
        std::vector<Entry> ordered;
        ordered.reserve(keys.size());
        for (const auto& key : keys) ordered.push_back(std::move(rows_[key.row]));
        return ordered;
    }

    // Empties the gathered entries by moving them out, so it is good for one call.
    Tree take() {
        Tree tree;
        for (auto& entry : take_ordered()) {
            // The map key needs its own copy, because the entry holding the path is moved into the
            // map as well.
            std::string path = entry.path;
            tree.emplace_hint(tree.end(), std::move(path), std::move(entry));
        }
        return tree;
    }

    auto visitor() {
        return [this](const EntryRow& row, EntryKind kind, std::int64_t valid_from) { add(row, kind, valid_from); };
    }

private:
    std::vector<Entry> rows_;
    std::vector<std::int64_t> valid_from_;
};

// A path without a row at this revision adds nothing and is no error; callers see it as absent
// from the result.
template <class Visit>
Result<void> add_rows_at_path(Connection& connection, std::uint64_t revision, std::string_view path, Visit&& visit) {
    static const std::string sql = "SELECT " + std::string(kEntryColumns) +
                                   ", valid_from FROM entries WHERE path = ?1"
                                   " AND valid_from <= ?2 AND (valid_to IS NULL OR valid_to >= ?2)";
    QL_TRY(Statement statement, connection.prepare(sql));
    QL_CHECK(statement.bind_all(path, revision));
    return for_each_entry_row(statement, std::forward<Visit>(visit));
}

// The rows strictly below `path`: from "p/" up to, not including, "p0" ('0'
// is the byte after '/'), a range of the path index.
template <class Visit>
Result<void> add_rows_below_path(Connection& connection, std::uint64_t revision, std::string_view path,
                                 Visit&& visit) {
    static const std::string sql = "SELECT " + std::string(kEntryColumns) +
                                   ", valid_from FROM entries WHERE path >= ?1 AND path < ?2"
                                   " AND valid_from <= ?3 AND (valid_to IS NULL OR valid_to >= ?3) ORDER BY path, valid_from";
    QL_TRY(Statement statement, connection.prepare(sql));
    // For "src" the range takes in "src/a" but neither "src.txt" nor "src0". An empty path would
    // give the range from "/" to "0" and not the whole tree, so callers deal with the root first.
    QL_CHECK(statement.bind_all(std::string(path) + "/", std::string(path) + "0", revision));
    return for_each_entry_row(statement, std::forward<Visit>(visit));
}

// The rows of entries_within: the root's is the whole tree, read in the
// table's order; any other path's along the path index.
template <class Rows>
Result<void> add_rows_within(Connection& connection, std::uint64_t revision, std::string_view path, Rows& rows) {
    if (path.empty()) return for_each_entry_at(connection, revision, rows.visitor());
    QL_CHECK(add_rows_at_path(connection, revision, path, rows.visitor()));
    return add_rows_below_path(connection, revision, path, rows.visitor());
}

}  // namespace

Result<Tree> entries_at(Connection& connection, std::uint64_t revision) {
    TreeRows rows;
    QL_CHECK(for_each_entry_at(connection, revision, rows.visitor()));
    return rows.take();
}

// Finds rows that began after the earlier revision or ended before the later one. Between 3 and 5,
// a row starting at 4 counts, and so does one last valid at 3, but not one last valid at 5. A row
// valid only at 4 counts too, so a listed path may be the same in both trees. The order of a and b
// does not matter, and equal revisions give an empty list.
Result<std::vector<std::string>> paths_changed_between(Connection& connection, std::uint64_t a, std::uint64_t b) {
    static const std::string sql =
        "SELECT DISTINCT path FROM entries"
        " WHERE (valid_from > ?1 AND valid_from <= ?2) OR (valid_to >= ?1 AND valid_to < ?2) ORDER BY path";
    QL_TRY(Statement statement, connection.prepare(sql));
    QL_CHECK(statement.bind_all(std::min(a, b), std::max(a, b)));
    std::vector<std::string> paths;
    for (;;) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) break;
        QL_TRY(const std::string_view path, statement.text(0));
        paths.emplace_back(path);
    }
    return paths;
}

// A path given twice is read twice, but the ordering step leaves one entry for it.
Result<Tree> entries_at_paths(Connection& connection, std::uint64_t revision, const std::vector<std::string>& paths) {
    TreeRows rows;
    for (const auto& path : paths) QL_CHECK(add_rows_at_path(connection, revision, path, rows.visitor()));
    return rows.take();
}

Result<Tree> entries_around(Connection& connection, std::uint64_t revision, const std::vector<std::string>& paths) {
    // Holds views into paths, which outlives it; an ancestor shared by several paths is read once.
    std::set<std::string_view> exact;
    for (const auto& path : paths) {
        // Walks up from the path to its topmost directory: "a/b/c" adds "a/b/c", "a/b" and "a".
        for (std::string_view at = path; !at.empty();) {
            exact.insert(at);
            const auto slash = at.rfind('/');
            at = slash == std::string_view::npos ? std::string_view() : at.substr(0, slash);
        }
    }
    TreeRows rows;
    for (const auto path : exact) QL_CHECK(add_rows_at_path(connection, revision, path, rows.visitor()));
    for (const auto& path : paths) {
        if (path.empty()) continue;  // nothing lies below the root for a plan
        // Ranges may overlap, as with "a" and "a/b"; the rows read twice are reduced to one when
        // the tree is taken.
        QL_CHECK(add_rows_below_path(connection, revision, path, rows.visitor()));
    }
    return rows.take();
}

Result<std::vector<Entry>> entries_within(Connection& connection, std::uint64_t revision, std::string_view path) {
    TreeRows rows;
    QL_CHECK(add_rows_within(connection, revision, path, rows));
    return rows.take_ordered();
}

Result<void> entries_within_in_batches(Connection& connection, std::uint64_t revision, std::string_view path,
                                       const EntryBatches& take) {
    // The take function may run on another thread while rows are still being read, and some
    // batches may already be taken when an error comes back. An early return here destroys rows,
    // which waits for that thread to end.
    HandedRows rows(take);
    if (path.empty()) {
        // Along the path index, so that the first rows go out while the rest
        // are read: about a fifth more work than the table's own order, but
        // nothing waits for a sort.
        static const std::string sql = "SELECT " + std::string(kEntryColumns) +
                                       ", valid_from FROM entries WHERE valid_from <= ?1"
                                       " AND (valid_to IS NULL OR valid_to >= ?1) ORDER BY path, valid_from";
        QL_TRY(Statement statement, connection.prepare(sql));
        QL_CHECK(statement.bind(1, revision));
        QL_CHECK(for_each_entry_row(statement, rows.visitor()));
    } else {
        // The path itself sorts before everything below it, so these two reads in this order keep
        // the path order HandedRows relies on to drop duplicates.
        QL_CHECK(add_rows_at_path(connection, revision, path, rows.visitor()));
        QL_CHECK(add_rows_below_path(connection, revision, path, rows.visitor()));
    }
    // Takes the last, partly filled batch and reports a failure of earlier ones. Of 600 rows, two
    // batches of 256 were handed on before and 88 remain for this call; with no rows at all, take
    // still gets one empty batch.
    return rows.finish();
}

}  // namespace quenlatch_store::sqlite
