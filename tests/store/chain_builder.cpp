/*
 * Extends a workspace's revision history by direct SQL while holding the newest state in memory.
 * Resuming loads the newest revision and its tree; appending applies the changes to that tree and
 * its running hash, then writes the same changes to the entry tables, adds the revision row and
 * advances the workspace head. Each new revision is derived from the tree, hash and head in
 * memory, which are not read again from the database, so nothing else may add revisions meanwhile.
 * No transaction is opened here, and memory changes before the SQL runs, so after a failed append
 * or a rollback the caller needs a freshly resumed builder.
 */
#include "chain_builder.hpp"

#include "core/hash.hpp"
#include "protocol/clock.hpp"
#include "store/sqlite/history/history.hpp"
#include "store/sqlite/json.hpp"
#include "store/sqlite/tree/tree.hpp"

namespace store_test {

namespace sqlite = quenlatch_store::sqlite;
namespace hash = quenlatch_core::hash;
using quenlatch_protocol::Change;
using quenlatch_protocol::EntryKind;

namespace {

// Ids are derived, not random, so the same arguments give an equal entry each time. The node id
// depends on the path alone and survives a change of seed; the version depends on both. Length,
// content and link fields are left for the callers.
Entry base_entry(std::string_view path, std::string_view seed, EntryKind kind, std::uint32_t mode) {
    Entry entry;
    entry.path = std::string(path);
    entry.node_id = hash::deterministic_id("node", {path});
    entry.version = hash::deterministic_id("entry-version", {path, seed});
    entry.node_version = 1;
    entry.kind = kind;
    entry.mode = mode;
    return entry;
}

}  // namespace

// The seed stands in for the content: its size becomes the length, so seed "1" gives length 1. No
// blob is stored for the content id.
Entry file_entry(std::string_view path, std::string_view content_seed, std::uint32_t mode) {
    Entry entry = base_entry(path, content_seed, EntryKind::File, mode);
    entry.length = content_seed.size();
    // Joins an id from the seed and one from the path, so equal seeds at two paths still give
    // different content ids.
    entry.content_id = hash::deterministic_id("content", {content_seed}) + hash::deterministic_id("content", {path});
    entry.file_version = hash::deterministic_id("file-version", {path, content_seed});
    return entry;
}

// The fixed seed means a directory at a given path has the same version each time.
Entry dir_entry(std::string_view path) { return base_entry(path, "dir", EntryKind::Directory, 0755); }

// The target doubles as the seed, so a new target gives a new version. The length counts bytes,
// not characters: "é" in UTF-8 adds 2.
Entry symlink_entry(std::string_view path, std::string_view target) {
    Entry entry = base_entry(path, target, EntryKind::Symlink, 0777);
    entry.symlink = std::string(target);
    entry.length = target.size();
    return entry;
}

ChainBuilder::ChainBuilder(sqlite::Connection& connection, Tree tree, Revision head)
    : connection_(&connection), tree_(std::move(tree)), head_(std::move(head)) {
    // Feeds the running hash the starting tree, so that later puts and removes can keep it in
    // step. It must read the member, as the parameter has been moved from.
    for (const auto& [path, entry] : tree_) hash_.put(entry);
}

// Needs a history with at least one revision, since the front of the list is taken unchecked.
Result<ChainBuilder> ChainBuilder::resume(sqlite::Connection& connection) {
    QL_TRY(auto revisions, sqlite::newest_revisions(connection, 1));
    QL_TRY(Tree tree, sqlite::entries_at(connection, revisions.front().sequence));
    return ChainBuilder(connection, std::move(tree), std::move(revisions.front()));
}

// The end of a row's range is inclusive: an entry replaced in revision 8 gets valid_to 7, and its
// successor starts at 8. The NULL test leaves rows closed by earlier revisions as they are.
Result<void> ChainBuilder::close_row(const Entry& before, std::uint64_t sequence) {
    {
        QL_TRY(auto statement, connection_->prepare(
                                   "UPDATE entries SET valid_to = ?2 WHERE path = ?1 AND valid_to IS NULL"));
        QL_CHECK(statement.bind_all(before.path, sequence - 1));
        QL_CHECK(statement.run());
    }
    QL_TRY(auto statement, connection_->prepare("DELETE FROM current_entries WHERE path = ?1"));
    QL_CHECK(statement.bind(1, before.path));
    return statement.run();
}

// Leaves valid_to unset, which is how close_row later finds the row. The copy in current_entries
// carries no range, as it describes just the newest tree.
Result<void> ChainBuilder::open_row(const Entry& after, std::uint64_t sequence) {
    const std::string kind(sqlite::entry_kind_text(after.kind));
    const auto mode = static_cast<std::int64_t>(after.mode);
    {
        QL_TRY(auto statement,
               connection_->prepare("INSERT INTO entries(path, node_id, version, node_version, kind, mode, length, "
                                    "content_id, file_version, symlink, valid_from) "
                                    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"));
        QL_CHECK(statement.bind_all(after.path, after.node_id, after.version, after.node_version, kind, mode,
                                    after.length, after.content_id, after.file_version, after.symlink, sequence));
        QL_CHECK(statement.run());
    }
    QL_TRY(auto statement,
           connection_->prepare("INSERT INTO current_entries(path, node_id, version, node_version, kind, mode, "
                                "length, content_id, file_version, symlink) "
                                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
    QL_CHECK(statement.bind_all(after.path, after.node_id, after.version, after.node_version, kind, mode,
                                after.length, after.content_id, after.file_version, after.symlink));
    return statement.run();
}

// Writes are applied first, then deletes, then moves, each seeing the result of those before. With
// no arguments it still adds a revision, with an empty change list and an unchanged tree.
Result<Revision> ChainBuilder::append(const std::vector<Entry>& writes, const std::vector<std::string>& deletes,
                                      const Moves& moves) {
    const std::uint64_t sequence = head_.sequence + 1;
    std::vector<Change> changes;
    const auto remove = [&](const std::string& path) -> std::optional<Entry> {
        const auto found = tree_.find(path);
        if (found == tree_.end()) return std::nullopt;
        // Copied out before the erase, which ends the life of the stored entry.
        Entry before = found->second;
        tree_.erase(found);
        hash_.remove(path);
        return before;
    };
    const auto place = [&](const Entry& after) {
        tree_.insert_or_assign(after.path, after);
        hash_.put(after);
    };
    for (const auto& entry : writes) {
        auto before = remove(entry.path);
        place(entry);
        changes.push_back(Change{"write", std::move(before), entry});
    }
    // Deleting an absent path records no change, and a move from an absent path is skipped
    // likewise.
    for (const auto& path : deletes)
        if (auto before = remove(path)) changes.push_back(Change{"delete", std::move(before), std::nullopt});
    for (const auto& [from, to] : moves) {
        auto before = remove(from);
        if (!before) continue;
        // A move keeps the node and content ids; the path changes, and the version is derived anew
        // from the destination and the old version.
        Entry after = *before;
        after.path = to;
        after.version = hash::deterministic_id("entry-version", {to, before->version});
        place(after);
        changes.push_back(Change{"move", std::move(before), std::move(after)});
    }
    // Closing must come before opening: for a rewritten path, close_row would otherwise also match
    // the new open row and delete the new current entry.
    for (const auto& change : changes) {
        if (change.before) QL_CHECK(close_row(*change.before, sequence));
        if (change.after) QL_CHECK(open_row(*change.after, sequence));
    }

    Revision revision;
    revision.sequence = sequence;
    revision.parent_hash = head_.hash;
    // Taken after all changes are applied, so it covers the tree as this revision leaves it.
    revision.tree_hash = hash_.hash();
    revision.timestamp = quenlatch_protocol::now();
    revision.operation_id = "op-" + std::to_string(sequence);
    revision.actor = {"default-agent", "session", "task", "summary " + std::to_string(sequence)};
    revision.changes = std::move(changes);
    // Computed last, over the fields already set. The local change list has been moved from by
    // now, so the revision's own list is hashed. The row below must store these same values, or
    // the chain would not verify.
    revision.hash = hash::revision_hash(revision.parent_hash, revision.tree_hash, sequence, revision.timestamp,
                                        revision.operation_id, revision.actor, revision.changes);
    {
        QL_TRY(auto statement,
               connection_->prepare("INSERT INTO revisions(sequence, hash, parent_hash, tree_hash, timestamp, "
                                    "operation_id, actor, changes) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"));
        QL_CHECK(statement.bind_all(sequence, revision.hash, revision.parent_hash, revision.tree_hash,
                                    revision.timestamp, revision.operation_id, sqlite::json(revision.actor),
                                    sqlite::json(revision.changes)));
        QL_CHECK(statement.run());
    }
    QL_TRY(auto statement, connection_->prepare("UPDATE workspace SET head = ?1, head_hash = ?2, "
                                                "catalog = catalog + 1 WHERE singleton = 1"));
    QL_CHECK(statement.bind_all(sequence, revision.hash));
    QL_CHECK(statement.run());
    // Advanced after the last statement has succeeded; the next append takes its sequence and
    // parent hash from here.
    head_ = revision;
    return revision;
}

}  // namespace store_test
