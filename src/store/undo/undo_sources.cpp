/*
 * Reads the changes stored with a revision, folds them into one before and after state per path,
 * and checks that the files to be restored still have their versions in the database. The refusals
 * come here, before any plan is made, so a caller that gets an effect has one that is not empty.
 */
#include "store/undo/undo_sources.hpp"

#include <string>

#include "store/sqlite/history/history.hpp"

namespace quenlatch_store::undo {

using quenlatch_protocol::EntryKind;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

Result<std::vector<quenlatch_protocol::Change>> stored_changes(sqlite::Connection& connection,
                                                               std::uint64_t revision) {
    static const std::string sql =
        "SELECT " + std::string(sqlite::kRevisionColumns) + " FROM revisions WHERE sequence = ?1";
    QL_TRY(auto statement, connection.prepare(sql));
    QL_CHECK(statement.bind(1, revision));
    QL_TRY(const bool row_ready, statement.step());
    if (!row_ready) return fail(ProtocolError::not_found("revision " + std::to_string(revision)));
    QL_TRY(const auto row, sqlite::read_revision_row(statement));
    QL_TRY(auto decoded, sqlite::to_revision(row));
    // Moved explicitly, since returning a member of a local would copy it.
    return std::move(decoded.changes);
}

// A row means the version is there; its content is not read.
Result<bool> file_version_stored(sqlite::Connection& connection, const std::string& id) {
    QL_TRY(auto statement, connection.prepare("SELECT 1 FROM file_versions WHERE id = ?1"));
    QL_CHECK(statement.bind(1, id));
    return statement.step();
}

}  // namespace

// Renaming a to b and then b to c leaves a with only a before and c with only an after; b ends
// with neither and is dropped.
RevisionEffect net_effect(const std::vector<quenlatch_protocol::Change>& changes) {
    RevisionEffect effect;
    for (const auto& change : changes) {
        if (change.before) {
            auto [slot, first] = effect.try_emplace(change.before->path);
            // A later change to the same path must not replace the state found first.
            if (first) slot->second.before = change.before;
            // The path counts as gone until an after entry names it again, here or in a later
            // change.
            slot->second.after.reset();
        }
        if (change.after) {
            auto [slot, first] = effect.try_emplace(change.after->path);
            slot->second.after = change.after;
        }
    }
    std::erase_if(effect, [](const auto& item) { return item.second.before == item.second.after; });
    return effect;
}

Result<RevisionEffect> undo_sources(sqlite::Connection& connection, std::uint64_t revision) {
    QL_TRY(const auto changes, stored_changes(connection, revision));
    RevisionEffect effect = net_effect(changes);
    if (effect.empty())
        return fail(ProtocolError::invalid("revision " + std::to_string(revision) + " has no changes to undo"));
    for (const auto& [path, change] : effect) {
        if (!change.before || change.before->kind != EntryKind::File) continue;
        // Stays false for a file entry without a version id, which is therefore refused too.
        bool stored = false;
        if (change.before->file_version) {
            QL_TRY(stored, file_version_stored(connection, *change.before->file_version));
        }
        if (!stored)
            return fail(ProtocolError::invalid("cannot undo revision " + std::to_string(revision) +
                                               ": the content it would restore was removed by garbage collection"));
    }
    return effect;
}

}  // namespace quenlatch_store::undo
