// Workspace::doctor_report and Workspace::missing_blob_ids: what the
// workspace holds and whether it still tells one consistent story. Both
// only read.

#include <set>
#include <string>

#include "store/local_blob/blob_store.hpp"
#include "store/search/embedder.hpp"
#include "store/search/index_counts.hpp"
#include "store/sqlite/json.hpp"
#include "store/sqlite/history/verify.hpp"
#include "store/sqlite/room.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::sqlite {

Result<std::vector<std::string>> Workspace::missing_blob_ids() {
    std::vector<std::string> manifests;
    {
        QL_TRY(auto statement, connection_.prepare("SELECT manifest FROM file_versions"));
        for (;;) {
            QL_TRY(const bool row_ready, statement.step());
            if (!row_ready) break;
            QL_TRY(const std::string_view manifest, statement.text(0));
            manifests.emplace_back(manifest);
        }
    }
    local_blob::LocalBlobStore blobs(connection_, keys_);
    std::set<std::string> seen;
    std::vector<std::string> missing;
    for (const auto& text : manifests) {
        QL_TRY(const auto manifest, from_json<quenlatch_crypto::envelope::Manifest>(text));
        for (const auto& extent : manifest.extents) {
            if (extent.inline_sealed || !extent.blob_id || !seen.insert(*extent.blob_id).second) continue;
            QL_TRY(const auto length, blobs.head(*extent.blob_id));
            if (!length) missing.push_back(*extent.blob_id);
        }
    }
    return missing;
}

// Every check runs whatever the others found: a damaged database is what the
// report is for, so a check that cannot complete is one more warning (its
// name and the failure's code) and the verdict is not ok.
Result<quenlatch_protocol::DoctorReport> Workspace::doctor_report() {
    quenlatch_protocol::DoctorReport report;
    report.key_provider = key_provider_;
    bool every_check_ran = true;
    const auto failed = [&](std::string_view check, const quenlatch_protocol::ProtocolError& error) {
        report.warnings.push_back(std::string(check) + ": " + std::string(error.code()));
        every_check_ran = false;
    };
    const auto integrity = [&]() -> Result<std::string> {
        QL_TRY(auto statement, connection_.prepare("PRAGMA integrity_check"));
        QL_CHECK(statement.require_row());
        QL_TRY(const std::string_view first, statement.text(0));
        return std::string(first);
    }();
    // A check the damage stops is not "ok" either: its own text stands in.
    report.sqlite_integrity = integrity ? *integrity : integrity.error().message();
    if (auto chain = verify_revision_chain(connection_); chain) {
        report.revision_chain_ok = true;
    } else {
        report.warnings.push_back("revision_chain_error: " + std::string(chain.error().code()));
    }
    if (const auto status = this->status(); status) {
        report.schema_version = status->schema_version;
        report.key_provider = status->key_provider;
        report.authority = status->authority;
        report.head_revision = status->head_revision;
        report.revision_count = status->revision_count;
        report.open_conflicts = status->open_conflicts;
    } else {
        failed("status_error", status.error());
    }
    const auto blob_count = [&]() -> Result<std::int64_t> {
        QL_TRY(auto statement, connection_.prepare("SELECT COUNT(*) FROM blobs"));
        QL_CHECK(statement.require_row());
        return statement.integer(0);
    }();
    if (blob_count) report.blob_count = *blob_count > 0 ? static_cast<std::uint64_t>(*blob_count) : 0;
    else failed("blob_count_error", blob_count.error());
    if (const auto missing = missing_blob_ids(); missing) {
        report.missing_blobs = missing->size();
        if (!missing->empty()) report.warnings.push_back("missing_blobs: " + std::to_string(missing->size()));
    } else {
        failed("missing_blobs_error", missing.error());
    }
    if (const auto counts = search::index_counts(connection_); counts) {
        report.indexed_documents = counts->documents;
        report.indexed_vectors = counts->vectors;
    } else {
        failed("memory_index_error", counts.error());
    }
    // A disk without the room to take a failed write back wedges every commit.
    bool room_left = true;
    if (const auto room = free_room(connection_, root_); !room) {
        failed("free_room_error", room.error());
    } else if (*room < kTakeBackRoom) {
        report.warnings.push_back("disk_full: " + mebibytes(*room) + " free");
        room_left = false;
    }
    report.ok = every_check_ran && report.sqlite_integrity == "ok" && report.revision_chain_ok &&
                report.missing_blobs == 0 && room_left;
    report.embedding_model_id = search::active_model_id();
    return report;
}

}  // namespace quenlatch_store::sqlite
