// Workspace::gc and Workspace::referenced_blob_ids: what nothing can reach
// any more, removed in one transaction, the database file compacted after.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/gc/collection.hpp"
#include "store/gc/gc_helpers.hpp"
#include "store/sqlite/connection.hpp"
#include "store/sqlite/room.hpp"
#include "store/sqlite/uploads/upload_progress.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::gc {

namespace {

using sqlite::Connection;
using sqlite::Statement;

// SQLite counts in signed 64 bits while the report is unsigned: a negative value becomes 0 here
// instead of wrapping to a huge count.
std::uint64_t count_of(std::int64_t value) { return value > 0 ? static_cast<std::uint64_t>(value) : 0; }

// Runs a statement bound to one text; answers the rows it changed.
Result<std::uint64_t> run_for(Connection& connection, std::string_view sql, std::string_view id) {
    QL_TRY(auto statement, connection.prepare(sql));
    QL_CHECK(statement.bind(1, id));
    QL_CHECK(statement.run());
    return count_of(connection.changes());
}

// A COUNT(*) query yields one row even when nothing matches, so a missing row is an error, not a
// count of 0.
Result<std::uint64_t> count_for(Connection& connection, std::string_view sql, std::string_view id) {
    QL_TRY(auto statement, connection.prepare(sql));
    QL_CHECK(statement.bind(1, id));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::int64_t count, statement.integer(0));
    return count_of(count);
}

Result<std::uint64_t> count_of_query(Connection& connection, std::string_view sql) {
    QL_TRY(auto statement, connection.prepare(sql));
    QL_CHECK(statement.require_row());
    QL_TRY(const std::int64_t count, statement.integer(0));
    return count_of(count);
}

// Visits every row of a statement without parameters.
template <class Visit>
Result<void> for_each_row(Connection& connection, std::string_view sql, Visit&& visit) {
    // The first error, from a step or from the visitor, ends the scan and is returned. Text read
    // from a row is SQLite's own buffer and lasts only until the next step, so a visitor copies
    // whatever it keeps.
    QL_TRY(auto statement, connection.prepare(sql));
    for (;;) {
        QL_TRY(const bool row_ready, statement.step());
        if (!row_ready) return {};
        QL_CHECK(visit(statement));
    }
}

Result<std::optional<std::string>> owned_text(const Statement& statement, int column) {
    QL_TRY(const auto text, statement.optional_text(column));
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

// A missing or unreadable time answers false, so an open upload with such a time is not taken for
// abandoned. The comparison is strict: with a cutoff of 12:00 yesterday, 11:59 is before it and
// 12:00 itself is not.
bool parses_before(std::optional<std::string_view> timestamp, Instant cutoff) {
    if (!timestamp) return false;
    const auto time = parse_rfc3339(*timestamp);
    return time && *time < cutoff;
}

constexpr std::string_view kDeleteParts = "DELETE FROM upload_parts WHERE upload_id = ?1";

// Parts of uploads that are gone or sealed, and open uploads abandoned for
// more than a day with their parts.
Result<void> collect_open_uploads(Collection& run) {
    // Ids are gathered first and rows deleted once the scan has ended, so the table does not
    // change while it is being read. A sealed upload loses only its parts here; whether its row
    // goes is decided in collect_sealed_uploads, once the kept file versions are known.
    const Instant cutoff = seconds_before(run.now, kDaySeconds);
    std::vector<std::string> sealed, stale;
    QL_CHECK(for_each_row(run.connection, "SELECT id, state, created_at FROM uploads WHERE state IN ('sealed', 'open')",
                          [&](const Statement& row) -> Result<void> {
                              QL_TRY(const std::string_view id, row.text(0));
                              QL_TRY(const std::string_view state, row.text(1));
                              QL_TRY(const std::string_view created_at, row.text(2));
                              if (state == "sealed") sealed.emplace_back(id);
                              else if (parses_before(created_at, cutoff)) stale.emplace_back(id);
                              return {};
                          }));
    auto& report = run.report;
    // A dry run counts what the real run below would delete. The orphan query covers ids absent
    // from uploads and the two lists hold ids present there, so no part counts twice: 3 orphan
    // parts, a sealed upload with 2 and a stale one with 4 give 9.
    if (run.dry_run) {
        QL_TRY(report.upload_parts_deleted,
               count_of_query(run.connection,
                              "SELECT COUNT(*) FROM upload_parts WHERE upload_id NOT IN (SELECT id FROM uploads)"));
        for (const auto* list : {&sealed, &stale})
            for (const auto& id : *list) {
                QL_TRY(const std::uint64_t parts,
                       count_for(run.connection, "SELECT COUNT(*) FROM upload_parts WHERE upload_id = ?1", id));
                report.upload_parts_deleted += parts;
            }
        report.stale_uploads_deleted = stale.size();
        // The stale rows are still in the table in a dry run, so keep_upload_extents needs this
        // set to treat them as gone.
        run.removed_uploads.insert(stale.begin(), stale.end());
        return {};
    }
    QL_CHECK(run.connection.execute("DELETE FROM upload_parts WHERE upload_id NOT IN (SELECT id FROM uploads)"));
    // Read before the next statement runs, since SQLite's change count is that of the latest one.
    report.upload_parts_deleted = count_of(run.connection.changes());
    for (const auto* list : {&sealed, &stale})
        for (const auto& id : *list) {
            QL_TRY(const std::uint64_t parts, run_for(run.connection, kDeleteParts, id));
            report.upload_parts_deleted += parts;
        }
    for (const auto& id : stale) {
        QL_TRY(const std::uint64_t removed,
               run_for(run.connection, "DELETE FROM uploads WHERE id = ?1 AND state = 'open'", id));
        report.stale_uploads_deleted += removed;
        QL_CHECK(upload::forget_progress(run.connection, id));
        run.removed_uploads.insert(id);
    }
    return {};
}

// Closed entry rows older than the head that cover no protected revision.
Result<void> collect_history(Collection& run, std::uint64_t head) {
    // Sorts the entry rows into pruned and kept. The file versions and content ids kept here
    // decide what later phases may delete, so this runs before them, and protect must have filled
    // protected_revisions already. A dry run fills the same sets and leaves out only the
    // deletions.
    std::vector<std::pair<std::string, std::int64_t>> pruned;
    QL_CHECK(for_each_row(
        run.connection,
        "SELECT path, valid_from, valid_to IS NULL, coalesce(valid_to, 0), file_version, content_id FROM entries",
        [&](const Statement& row) -> Result<void> {
            QL_TRY(const std::string_view path, row.text(0));
            QL_TRY(const std::int64_t from, row.integer(1));
            QL_TRY(const std::int64_t open, row.integer(2));
            QL_TRY(const std::int64_t to, row.integer(3));
            QL_TRY(auto file_version, owned_text(row, 4));
            QL_TRY(auto content_id, owned_text(row, 5));
            // Both ends count as covered. With head 10 and protected revisions 9 and 10, a row of
            // 3 to 5 goes, one of 3 to 9 stays because it covers 9, and one closed at 10 stays
            // because 10 is not below the head. An open row stays whatever its numbers. Negative
            // numbers keep the row too, since the cast to unsigned would turn them into huge ones.
            const bool prune = open == 0 && from >= 0 && to >= 0 && static_cast<std::uint64_t>(to) < head &&
                               !run.covers_protected(static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to));
            if (prune) {
                pruned.emplace_back(path, from);
                // A version can land in both sets when one of its rows goes and another stays; the
                // later phases let the kept set win.
                if (file_version) run.pruned_file_versions.insert(std::move(*file_version));
                return {};
            }
            if (file_version) run.kept_file_versions.insert(std::move(*file_version));
            if (content_id) run.kept_content_ids.insert(std::move(*content_id));
            return {};
        }));
    run.report.entries_pruned = pruned.size();
    if (run.dry_run) return {};
    for (const auto& [path, from] : pruned) {
        QL_TRY(auto statement, run.connection.prepare("DELETE FROM entries WHERE path = ?1 AND valid_from = ?2"));
        QL_CHECK(statement.bind(1, path));
        QL_CHECK(statement.bind(2, from));
        QL_CHECK(statement.run());
    }
    return {};
}

// Sealed uploads nothing uses any more: named by no kept entry and no
// pending candidate, and sealed more than a day ago (at once when only
// pruned history named them).
Result<void> collect_sealed_uploads(Collection& run) {
    // Needs the kept and pruned file versions from collect_history and the protected uploads from
    // protect: run any earlier, it would take uploads still in use for unused ones.
    const Instant cutoff = seconds_before(run.now, kDaySeconds);
    std::vector<std::string> removed;
    QL_CHECK(for_each_row(
        run.connection, "SELECT id, state, file_version, manifest, sealed_at FROM uploads",
        [&](const Statement& row) -> Result<void> {
            QL_TRY(const std::string_view state, row.text(1));
            if (state != "sealed") return {};
            QL_TRY(const std::string_view id, row.text(0));
            QL_TRY(const std::string_view file_version, row.text(2));
            QL_TRY(const auto manifest, row.optional_text(3));
            QL_TRY(const auto sealed_at, row.optional_text(4));
            const std::string version(file_version);
            const bool in_use = run.kept_file_versions.contains(version) || run.protected_uploads.contains(std::string(id));
            const auto sealed_time = sealed_at ? parse_rfc3339(*sealed_at) : std::nullopt;
            // True when the day of grace does not apply: pruned history named the version, or
            // there is no readable sealing time. An upload sealed an hour ago that nothing has
            // named stays, but goes at once if a pruned entry named it. The next line reads the
            // time only when this is false, and then there is one.
            const bool only_when_used = run.pruned_file_versions.contains(version) || !sealed_time;
            const bool stays = in_use || (!only_when_used && *sealed_time >= cutoff);
            if (!stays) {
                removed.emplace_back(id);
                return {};
            }
            // A kept upload holds on to its file version even when no entry names it, and its
            // manifest is passed on so that collect_file_versions counts its blobs as referenced.
            run.kept_file_versions.insert(version);
            if (manifest) run.kept_upload_manifests.emplace_back(*manifest);
            return {};
        }));
    // Added to, not set: collect_open_uploads has already counted the abandoned open uploads.
    run.report.stale_uploads_deleted += removed.size();
    run.removed_uploads.insert(removed.begin(), removed.end());
    if (run.dry_run) return {};
    for (const auto& id : removed) {
        QL_CHECK(run_for(run.connection, kDeleteParts, id));
        QL_CHECK(run_for(run.connection, "DELETE FROM uploads WHERE id = ?1", id));
        QL_CHECK(upload::forget_progress(run.connection, id));
    }
    return {};
}

// An upload is sealed as its parts arrive: the extents it has so far name
// blobs that no manifest names yet, and they stay while the upload does.
// Progress rows whose upload is gone go.
Result<void> keep_upload_extents(Collection& run) {
    QL_CHECK(for_each_row(run.connection,
                          "SELECT upload_id, extent FROM upload_extents WHERE upload_id IN (SELECT id FROM uploads)",
                          [&](const Statement& row) -> Result<void> {
                              QL_TRY(const std::string_view upload_id, row.text(0));
                              // In a dry run the uploads due to go are still in the table;
                              // skipping them here keeps their extents from holding blobs, as in a
                              // real run.
                              if (run.removed_uploads.contains(std::string(upload_id))) return {};
                              QL_TRY(const std::string_view extent, row.text(1));
                              return extract_extent_blob(extent, run.referenced_blobs);
                          }));
    if (run.dry_run) return {};
    return run.connection.execute(
        "DELETE FROM upload_extents WHERE upload_id NOT IN (SELECT id FROM uploads);"
        "DELETE FROM upload_seals WHERE upload_id NOT IN (SELECT id FROM uploads);");
}

// File versions no kept entry or upload names; the blobs the kept ones name.
Result<void> collect_file_versions(Collection& run) {
    // kept_file_versions must be complete by now, including the versions of kept uploads that
    // collect_sealed_uploads adds, or versions still in use would be deleted here.
    std::vector<std::string> removed;
    QL_CHECK(for_each_row(run.connection, "SELECT id, manifest FROM file_versions",
                          [&](const Statement& row) -> Result<void> {
                              QL_TRY(const std::string_view id, row.text(0));
                              if (!run.kept_file_versions.contains(std::string(id))) {
                                  removed.emplace_back(id);
                                  return {};
                              }
                              QL_TRY(const std::string_view manifest, row.text(1));
                              // A kept manifest that does not read ends the whole run with an
                              // integrity error; passing over it would leave its blobs out of
                              // referenced_blobs and have them deleted as unused.
                              return extract_manifest_blobs(manifest, run.referenced_blobs);
                          }));
    for (const auto& manifest : run.kept_upload_manifests)
        QL_CHECK(extract_manifest_blobs(manifest, run.referenced_blobs));
    run.report.file_versions_deleted = removed.size();
    if (run.dry_run) return {};
    for (const auto& id : removed) QL_CHECK(run_for(run.connection, "DELETE FROM file_versions WHERE id = ?1", id));
    return {};
}

// Cached chunk vectors of content that is neither kept nor indexed; the
// blobs of the cached ones that stay are in use.
Result<void> collect_embedding_extents(Collection& run) {
    // Indexed content joins the content ids that collect_history kept, and this must be finished
    // before the scan below tests the set.
    QL_CHECK(for_each_row(run.connection, "SELECT DISTINCT content_id FROM memory_vec",
                          [&](const Statement& row) -> Result<void> {
                              QL_TRY(const std::string_view content_id, row.text(0));
                              run.kept_content_ids.emplace(content_id);
                              return {};
                          }));
    std::vector<std::pair<std::string, std::string>> removed;
    QL_CHECK(for_each_row(run.connection, "SELECT content_id, model_id, manifest FROM embedding_extents",
                          [&](const Statement& row) -> Result<void> {
                              QL_TRY(const std::string_view content_id, row.text(0));
                              if (run.kept_content_ids.contains(std::string(content_id))) {
                                  QL_TRY(const std::string_view manifest, row.text(2));
                                  return extract_manifest_blobs(manifest, run.referenced_blobs);
                              }
                              QL_TRY(const std::string_view model_id, row.text(1));
                              removed.emplace_back(content_id, model_id);
                              return {};
                          }));
    run.report.embedding_extents_deleted = removed.size();
    if (run.dry_run) return {};
    for (const auto& [content_id, model_id] : removed) {
        QL_TRY(auto statement,
               run.connection.prepare("DELETE FROM embedding_extents WHERE content_id = ?1 AND model_id = ?2"));
        QL_CHECK(statement.bind_all(content_id, model_id));
        QL_CHECK(statement.run());
    }
    return {};
}

// Blobs no kept manifest names. Only their ids are scanned (the key's own
// index); the length of a blob is read only when it goes.
Result<std::vector<std::string>> unreferenced_blobs(Collection& run) {
    // Relies on referenced_blobs being complete, so the phases that read upload extents, file
    // versions and embedding extents come first. Nothing is deleted here: the caller removes the
    // returned ids, and a dry run still gets the count and the bytes.
    std::vector<std::string> removed;
    QL_CHECK(for_each_row(run.connection, "SELECT id FROM blobs", [&](const Statement& row) -> Result<void> {
        QL_TRY(const std::string_view id, row.text(0));
        if (!run.referenced_blobs.contains(std::string(id))) removed.emplace_back(id);
        return {};
    }));
    for (const auto& id : removed) {
        QL_TRY(auto statement, run.connection.prepare("SELECT length FROM blobs WHERE id = ?1"));
        QL_CHECK(statement.bind(1, id));
        QL_CHECK(statement.require_row());
        QL_TRY(const std::int64_t length, statement.integer(0));
        run.report.blob_bytes_reclaimed += count_of(length);
    }
    run.report.blobs_deleted = removed.size();
    return removed;
}

}  // namespace

}  // namespace quenlatch_store::gc

namespace quenlatch_store::sqlite {

using quenlatch_protocol::GcOptions;
using quenlatch_protocol::GcReport;

Result<GcReport> Workspace::gc(const GcOptions& options) {
    const auto database = root_ / kDatabaseFileName;
    gc::Collection run{.connection = connection_,
                       .keys = keys_,
                       .dry_run = options.dry_run,
                       .retention_days = options.retention_days,
                       .now = gc::instant_now()};
    run.report.dry_run = options.dry_run;
    run.report.compact = options.compact;
    run.report.retention_days = options.retention_days;
    run.report.db_bytes_before = gc::sqlite_disk_bytes(database);
    QL_TRY(const auto head, status());
    // A disk short of room has none for SQLite's secure delete, which
    // writes every freed page once more before the file can shrink.
    QL_TRY(const std::uint64_t room, free_room(connection_, root_));
    // VACUUM needs room for a second copy of the database: with 3 GB free and 4 GB taken by the
    // database and its log, room is short, and both the deletions and the compaction take the
    // in-place path.
    const bool short_of_room = room < run.report.db_bytes_before;
    std::optional<DeletingInPlace> in_place;
    if (short_of_room && !options.dry_run) in_place.emplace(connection_);
    {
        // A real run takes the write lock before it reads, as a commit does:
        // a snapshot overtaken by another process could not be upgraded later.
        QL_TRY(auto transaction,
               options.dry_run ? Transaction::begin_read(connection_) : Transaction::begin(connection_));
        // The order of the phases matters. protect fills the protected sets, collect_history and
        // collect_sealed_uploads turn them into kept versions, and the next three phases gather
        // the blobs named by what stays. The blob scan comes last, since a blob is judged unused
        // by its absence from that set. An error in a phase returns before the commit, and
        // dropping the transaction undoes the deletions.
        QL_CHECK(gc::collect_open_uploads(run));
        QL_CHECK(gc::protect(run, head.head_revision));
        QL_CHECK(gc::collect_history(run, head.head_revision));
        QL_CHECK(gc::collect_sealed_uploads(run));
        QL_CHECK(gc::keep_upload_extents(run));
        QL_CHECK(gc::collect_file_versions(run));
        QL_CHECK(gc::collect_embedding_extents(run));
        QL_TRY(const auto blobs, gc::unreferenced_blobs(run));
        // A dry run drops the transaction, which rolls it back.
        if (!options.dry_run) {
            for (const auto& id : blobs) QL_CHECK(gc::run_for(connection_, "DELETE FROM blobs WHERE id = ?1", id));
            QL_CHECK(transaction.commit());
        }
    }
    // Comes after the block because VACUUM cannot run inside a transaction. It also puts the
    // auto_vacuum setting into effect, and the truncating checkpoint empties the write-ahead log,
    // which sqlite_disk_bytes counts in db_bytes_after.
    if (options.compact && !options.dry_run && !short_of_room) {
        QL_CHECK(connection_.execute("PRAGMA auto_vacuum = INCREMENTAL; VACUUM; PRAGMA wal_checkpoint(TRUNCATE);"));
        run.report.vacuum_ran = true;
    } else if (!options.dry_run) {
        // VACUUM writes a copy of the whole database: without the room for
        // it, free pages go back in place, as far as the disk lets them.
        QL_TRY(run.report.vacuum_ran, give_back_room(connection_, options.compact ? UINT64_MAX : 512));
    }
    run.report.db_bytes_after = gc::sqlite_disk_bytes(database);
    return run.report;
}

// Applies no retention and no day of grace: blobs named only by history that gc would prune are in
// the answer too. Uploads without a manifest are passed over by the query and are covered by their
// extents below. One manifest that does not read fails the call, so the caller gets no partial
// set.
Result<std::set<std::string>> Workspace::referenced_blob_ids() {
    std::set<std::string> blobs;
    for (const std::string_view sql : {"SELECT manifest FROM file_versions",
                                       "SELECT manifest FROM uploads WHERE manifest IS NOT NULL",
                                       "SELECT manifest FROM embedding_extents"})
        QL_CHECK(gc::for_each_row(connection_, sql, [&](const Statement& row) -> Result<void> {
            QL_TRY(const std::string_view manifest, row.text(0));
            return gc::extract_manifest_blobs(manifest, blobs);
        }));
    // The extents of uploads still being sealed.
    QL_CHECK(gc::for_each_row(connection_, "SELECT extent FROM upload_extents", [&](const Statement& row) -> Result<void> {
        QL_TRY(const std::string_view extent, row.text(0));
        return gc::extract_extent_blob(extent, blobs);
    }));
    return blobs;
}

}  // namespace quenlatch_store::sqlite
