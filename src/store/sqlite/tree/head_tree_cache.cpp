/*
 * Keeps a single tree with its hash in held_, which is either settled or unsettled. A settled tree
 * answers only while its stamp still matches the database; an unsettled one, between apply and
 * settle, answers for the revision being committed without that comparison. A commit calls apply,
 * then reread once its rows are stored, and settle after it has committed; forget_unsettled clears
 * up when it did not complete.
 */
#include "store/sqlite/tree/head_tree_cache.hpp"

#include <set>

#include "store/sqlite/tree/tree.hpp"

namespace quenlatch_store::sqlite {

Result<HeadTreeCache::Stamp> HeadTreeCache::stamp_now(Connection& connection) {
    QL_TRY(const std::int64_t data_version, connection.data_version());
    return Stamp{data_version, connection.total_changes()};
}

void HeadTreeCache::keep(std::uint64_t revision, ReplayedTreeHash tree, std::string hash, Stamp stamp) {
    held_ = Held{.sequence = revision, .tree = std::move(tree), .hash = std::move(hash), .stamp = stamp};
}

Result<std::string> HeadTreeCache::stored_tree_hash(Connection& connection, std::uint64_t revision) {
    if (held_ && held_->sequence == revision) {
        if (!held_->settled) return held_->hash;  // the commit under way made it
        QL_TRY(const Stamp now, stamp_now(connection));
        if (now.data_version == held_->stamp.data_version && now.total_changes == held_->stamp.total_changes)
            return held_->hash;
    }
    // Dropped before the reads, so that an error in any of them leaves no outdated tree behind.
    held_.reset();
    // Stamped before reading: a change made meanwhile moves the stamp on and
    // throws the tree away at the next call.
    QL_TRY(const Stamp stamp, stamp_now(connection));
    QL_TRY(const Tree tree, entries_at(connection, revision));
    Held fresh{.sequence = revision, .tree = {}, .hash = {}, .stamp = stamp};
    for (const auto& [path, entry] : tree) fresh.tree.put(entry);
    fresh.hash = fresh.tree.hash();
    held_ = std::move(fresh);
    return held_->hash;
}

StoredTreeHash HeadTreeCache::source() {
    return [this](Connection& connection, std::uint64_t revision) { return stored_tree_hash(connection, revision); };
}

Result<std::string> HeadTreeCache::apply(Connection& connection, std::uint64_t head,
                                         const std::vector<quenlatch_protocol::Change>& changes) {
    QL_CHECK(stored_tree_hash(connection, head));
    // From here the stamp is not compared, because the commit's own writes move total_changes on.
    held_->settled = false;
    held_->sequence = head + 1;
    for (const auto& change : changes) {
        // A move from a to b takes out a and puts in b; a deletion has no after and only removes.
        if (change.before) held_->tree.remove(change.before->path);
        if (change.after) held_->tree.put(*change.after);
    }
    held_->hash = held_->tree.hash();
    return held_->hash;
}

Result<void> HeadTreeCache::reread(Connection& connection, const quenlatch_protocol::Revision& revision) {
    if (!held_ || held_->settled || held_->sequence != revision.sequence) {
        held_.reset();  // the tip check then reads every row
        return {};
    }
    // A path named both before and after, or by several changes, is read once.
    std::set<std::string> named;
    for (const auto& change : revision.changes)
        for (const auto* entry : {&change.before, &change.after})
            if (*entry) named.insert((*entry)->path);
    const std::vector<std::string> paths(named.begin(), named.end());
    auto stored = entries_at_paths(connection, revision.sequence, paths);
    if (!stored) {
        held_.reset();
        return quenlatch_protocol::fail(std::move(stored).error());
    }
    for (const auto& path : paths) {
        const auto found = stored->find(path);
        // No stored row at this revision means the path was deleted, so it must leave the tree
        // too.
        if (found == stored->end()) held_->tree.remove(path);
        else held_->tree.put(found->second);
    }
    held_->hash = held_->tree.hash();
    return {};
}

void HeadTreeCache::settle(Connection& connection) {
    if (!held_) return;
    // Counts in the commit's own writes; with the old total the next lookup would rebuild the
    // tree.
    held_->stamp.total_changes = connection.total_changes();
    held_->settled = true;
}

void HeadTreeCache::forget_unsettled() {
    if (held_ && !held_->settled) held_.reset();
}

}  // namespace quenlatch_store::sqlite
