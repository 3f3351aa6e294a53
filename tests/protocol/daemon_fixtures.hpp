/*
 * Pairs hand-built report records with the exact compact JSON each one must be written as. A test
 * takes a record from its function, writes it and compares the result with the matching text
 * constant, or reads the constant and compares with the record. Each call returns a fresh record,
 * so a test may change its copy without touching the others. The records are filled by position,
 * so a record and its text must be changed together, in the field order of the type.
 */
#pragma once

// Report records and their exact compact text, written by hand, shared by the
// daemon protocol's tests.
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/daemon/reports.hpp"
#include "protocol/records/grant.hpp"

namespace daemon_fixtures {

using quenlatch_protocol::Actor;
using quenlatch_protocol::Authority;
using quenlatch_protocol::BackupReceipt;
using quenlatch_protocol::CloudGcReport;
using quenlatch_protocol::DoctorReport;
using quenlatch_protocol::GcReport;
using quenlatch_protocol::Grant;
using quenlatch_protocol::HybridRecallMatch;
using quenlatch_protocol::MountStatus;
using quenlatch_protocol::StagedSummary;
using quenlatch_protocol::WorkspaceStatus;

// At 18446744073709551615 this is far above 2^53, so a counter that passed through a double on its
// way would lose digits and no longer match its text.
inline constexpr std::uint64_t kMax = UINT64_MAX;

// The counters come out as quoted strings, and only schema_version is a bare number.
inline WorkspaceStatus status() {
    return {"ws-1", "/home/u/ws", kMax, "aa", "bb", 5, 1, Authority::Local, "0600-file", 0, 6, 1};
}
inline constexpr std::string_view kStatus =
    R"({"workspace_id":"ws-1","root":"/home/u/ws","head_revision":"18446744073709551615","head_hash":"aa",)"
    R"("tree_hash":"bb","catalog_watermark":"5","authority_epoch":"1","authority":"local",)"
    R"("key_provider":"0600-file","open_conflicts":"0","revision_count":"6","schema_version":1})";

// After the false chain flag come blob_count 10, missing_blobs 2, indexed_documents 3 and
// indexed_vectors 4, all bare numbers, while head_revision 4 is quoted.
inline DoctorReport doctor() {
    return {false, 1, "0600-file", Authority::Fenced, 4, 5, 0, "ok", false, 10, 2, 3, 4, "local-hash-v1",
            {"revision_chain_error: integrity_error", "missing_blobs: 2"}};
}
inline constexpr std::string_view kDoctor =
    R"({"ok":false,"schema_version":1,"key_provider":"0600-file","authority":"fenced","head_revision":"4",)"
    R"("revision_count":"5","open_conflicts":"0","sqlite_integrity":"ok","revision_chain_ok":false,"blob_count":10,)"
    R"("missing_blobs":2,"indexed_documents":3,"indexed_vectors":4,"embedding_model_id":"local-hash-v1",)"
    R"("warnings":["revision_chain_error: integrity_error","missing_blobs: 2"]})";

// Both optional fields are empty and are left out of the text, not written as null. The counters
// run from 1 to 8 so that two swapped fields would show.
inline GcReport plain_gc() { return {false, false, std::nullopt, 1, 2, 3, 4, 5, 6, 7, true, 8, kMax, std::nullopt}; }
inline constexpr std::string_view kPlainGc =
    R"({"dry_run":false,"compact":false,"entries_pruned":1,"file_versions_deleted":2,"blobs_deleted":3,)"
    R"("blob_bytes_reclaimed":4,"upload_parts_deleted":5,"stale_uploads_deleted":6,"embedding_extents_deleted":7,)"
    R"("vacuum_ran":true,"db_bytes_before":8,"db_bytes_after":18446744073709551615})";

// Sets both optional fields: retention_days takes its place after compact, and the nested cloud
// record comes last.
inline GcReport cloud_gc() {
    return {true, true, 30, 0, 0, 0, 0, 0, 0, 0, false, 9, 9, CloudGcReport{true, 86400, 10, 2, 300, 1}};
}
inline constexpr std::string_view kCloudGc =
    R"({"dry_run":true,"compact":true,"retention_days":30,"entries_pruned":0,"file_versions_deleted":0,)"
    R"("blobs_deleted":0,"blob_bytes_reclaimed":0,"upload_parts_deleted":0,"stale_uploads_deleted":0,)"
    R"("embedding_extents_deleted":0,"vacuum_ran":false,"db_bytes_before":9,"db_bytes_after":9,)"
    R"("cloud":{"dry_run":true,"grace_seconds":86400,"objects_scanned":10,"blobs_deleted":2,"bytes_reclaimed":300,)"
    R"("skipped_within_grace":1}})";

inline constexpr std::string_view kCreatedAt = "2026-01-02T03:04:05.000000001Z";

inline BackupReceipt backup() {
    return {"ws-1", 7, "h", "t", 9, std::string(kCreatedAt), "q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA="};
}
inline constexpr std::string_view kBackup =
    R"({"workspace_id":"ws-1","head_revision":"7","head_hash":"h","tree_hash":"t","catalog_watermark":"9",)"
    R"("created_at":"2026-01-02T03:04:05.000000001Z","recovery_credential":"q83vEjRWeJCrze8SNFZ4kKvN7xI0VniQq83vEjRWeJA="})";

// base_revision 3 is written quoted and operation_count 2 bare, so one record covers both number
// forms.
inline StagedSummary staged() {
    return {"st-1", std::string(kCreatedAt), Actor{"agent-1", "s", "t", "u"}, 3, 2, {"a.md", "b.md"}};
}
inline constexpr std::string_view kStaged =
    R"({"staged_id":"st-1","created_at":"2026-01-02T03:04:05.000000001Z",)"
    R"("actor":{"actor":"agent-1","session":"s","task":"t","summary":"u"},"base_revision":"3","operation_count":2,)"
    R"("paths":["a.md","b.md"]})";

// The score 0.25 is exact in binary, but 0.1f is not: it prints as 0.1 only when written with the
// digits of a 32-bit float.
inline HybridRecallMatch full_match() {
    return {"memory/a.md", "snippet", 0.25, 1, 2, 0.1f, "proj", "decision", "local-hash-v1", "v1"};
}
inline constexpr std::string_view kFullMatch =
    R"({"path":"memory/a.md","snippet":"snippet","rrf_score":0.25,"bm25_rank":1,"vector_rank":2,)"
    R"("cosine_similarity":0.1,"project":"proj","memory_type":"decision","model_id":"local-hash-v1","version":"v1"})";

// The four empty optionals leave no member behind, while the empty snippet is still written. 1.0 /
// 61 checks that a 64-bit score keeps all its digits.
inline HybridRecallMatch text_only_match() {
    return {"memory/b.md", "", 1.0 / 61, 1, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "m", "v2"};
}
inline constexpr std::string_view kTextOnlyMatch =
    R"({"path":"memory/b.md","snippet":"","rrf_score":0.01639344262295082,"bm25_rank":1,"model_id":"m","version":"v2"})";

// Here the revision is a bare number even at the 64-bit maximum, unlike the quoted head_revision
// of a status.
inline MountStatus mount() { return {"/m", "loopback-nfs-v3", true, true, kMax, "Mounted."}; }
inline constexpr std::string_view kMount =
    R"({"destination":"/m","mode":"loopback-nfs-v3","mounted":true,"synchronized":true,)"
    R"("revision":18446744073709551615,"message":"Mounted."})";

inline Grant grant() { return {"agent-1", true, true, false, true, false, "grant-profile:agent"}; }
inline constexpr std::string_view kGrant =
    R"({"principal":"agent-1","read":true,"write":true,"instruct":false,"resolve":true,"admin":false,"origin":"grant-profile:agent"})";

}  // namespace daemon_fixtures
