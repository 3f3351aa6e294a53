/*
 * Pairs plain value records with the Schema specializations through which the JSON codec writes
 * and reads them. A caller fills a struct, a reply type in response.hpp carries the finished
 * report, and the codec goes through the matching `fields` list. The structs hold no logic, so
 * whoever fills one answers for its members agreeing with each other. The order of a `fields` list
 * is the order on the wire and, for a record sent as an array, the position of each member, so
 * reordering changes the format. Equality works on the structs alone: a member without a field is
 * compared but not sent.
 */
#pragma once

// The report records that daemon replies carry. Which counters travel as
// decimal strings and which as numbers is fixed per field, and a reader takes
// each only in its own form.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/json/codec.hpp"
#include "protocol/records/actor.hpp"

namespace quenlatch_protocol {

// The state of one workspace at its head.
struct WorkspaceStatus {
    std::string workspace_id;
    std::string root;
    std::uint64_t head_revision = 0;
    std::string head_hash;
    std::string tree_hash;
    std::uint64_t catalog_watermark = 0;
    std::uint64_t authority_epoch = 0;
    Authority authority = Authority::Local;
    std::string key_provider;
    std::uint64_t open_conflicts = 0;
    std::uint64_t revision_count = 0;
    // Starts at 1, unlike the counters, so a record built without setting it already claims
    // version 1 when written.
    std::uint32_t schema_version = 1;

    bool operator==(const WorkspaceStatus&) const = default;
};

// The health check: the status fields it was taken against and what it found.
struct DoctorReport {
    // False until set, so a half-filled report does not read as healthy. Nothing here derives it
    // from `missing_blobs`, `revision_chain_ok` or `warnings`; the code that fills the report has
    // to keep them in step.
    bool ok = false;
    std::uint32_t schema_version = 1;
    std::string key_provider;
    Authority authority = Authority::Local;
    std::uint64_t head_revision = 0;
    std::uint64_t revision_count = 0;
    std::uint64_t open_conflicts = 0;
    std::string sqlite_integrity;
    bool revision_chain_ok = false;
    std::uint64_t blob_count = 0;
    std::uint64_t missing_blobs = 0;
    std::uint64_t indexed_documents = 0;
    std::uint64_t indexed_vectors = 0;
    std::string embedding_model_id;
    std::vector<std::string> warnings;

    bool operator==(const DoctorReport&) const = default;
};

// What one garbage collection is asked to do; absent retention: the workspace default.
struct GcOptions {
    // A request that leaves this out gets false, that is a real collection; a rehearsal has to be
    // asked for explicitly.
    bool dry_run = false;
    bool compact = false;
    // Zero is a value of its own and not the same as absent: an optional holding 0 gives a window
    // of zero days, and only an empty one falls back.
    std::optional<std::uint64_t> retention_days;

    bool operator==(const GcOptions&) const = default;
};

// The object-storage part of a collection.
struct CloudGcReport {
    bool dry_run = false;
    std::uint64_t grace_seconds = 0;
    std::uint64_t objects_scanned = 0;
    std::uint64_t blobs_deleted = 0;
    std::uint64_t bytes_reclaimed = 0;
    std::uint64_t skipped_within_grace = 0;

    bool operator==(const CloudGcReport&) const = default;
};

// What one collection removed (or, in a dry run, would have).
struct GcReport {
    bool dry_run = false;
    bool compact = false;
    std::optional<std::uint64_t> retention_days;
    std::uint64_t entries_pruned = 0;
    std::uint64_t file_versions_deleted = 0;
    // Counted apart from `cloud->blobs_deleted`: nothing here adds the two, so a total is the
    // reader's own sum, and `cloud` must be tested for presence first.
    std::uint64_t blobs_deleted = 0;
    std::uint64_t blob_bytes_reclaimed = 0;
    std::uint64_t upload_parts_deleted = 0;
    std::uint64_t stale_uploads_deleted = 0;
    std::uint64_t embedding_extents_deleted = 0;
    bool vacuum_ran = false;
    // Unsigned, so a saving computed as before minus after wraps if the database grew: 4096 minus
    // 8192 gives a huge number. Compare the two before subtracting.
    std::uint64_t db_bytes_before = 0;
    std::uint64_t db_bytes_after = 0;
    // Empty and all-zero differ: an empty optional is left out of the reply, while a report of
    // zeros is written as an object and compares unequal to the empty one.
    std::optional<CloudGcReport> cloud;

    bool operator==(const GcReport&) const = default;
};

// The state of one resumable upload.
struct UploadReceipt {
    std::string upload_id;
    std::uint64_t length = 0;
    std::string keyed_digest;
    std::uint32_t part_count = 0;
    bool sealed = false;

    bool operator==(const UploadReceipt&) const = default;
};

// What one portable backup holds, and the credential that opens it.
struct BackupReceipt {
    std::string workspace_id;
    std::uint64_t head_revision = 0;
    std::string head_hash;
    std::string tree_hash;
    std::uint64_t catalog_watermark = 0;
    std::string created_at;
    // Takes part in equality, so two receipts for the same backup differ when only one of them
    // carries the credential.
    std::optional<std::string> recovery_credential;

    bool operator==(const BackupReceipt&) const = default;
};

// A mounted or synchronized directory after a mount or sync request.
struct MountStatus {
    std::string destination;
    std::string mode;
    bool mounted = false;
    bool synchronized = false;
    std::uint64_t revision = 0;
    std::string message;

    bool operator==(const MountStatus&) const = default;
};

// One staged change, kept for later publication.
struct StagedSummary {
    std::string staged_id;
    std::string created_at;
    Actor actor;
    std::uint64_t base_revision = 0;
    std::uint64_t operation_count = 0;
    std::vector<std::string> paths;

    bool operator==(const StagedSummary&) const = default;
};

// One hit of memory recall.
struct HybridRecallMatch {
    std::string path;
    std::string snippet;
    // Equality compares this and the similarity exactly, without a tolerance, and a NaN in either
    // makes a match unequal even to its own copy.
    double rrf_score = 0;
    std::optional<std::uint64_t> bm25_rank;
    std::optional<std::uint64_t> vector_rank;
    // Held in 32 bits and widened to double in the value form of a reply, so 0.1f appears there as
    // 0.10000000149011612 and not as 0.1.
    std::optional<float> cosine_similarity;
    std::optional<std::string> project;
    std::optional<std::string> memory_type;
    std::string model_id;
    std::string version;

    bool operator==(const HybridRecallMatch&) const = default;
};

}  // namespace quenlatch_protocol

namespace quenlatch_protocol::json {

template <>
struct Schema<WorkspaceStatus> {
    using T = WorkspaceStatus;
    static constexpr std::string_view name = "WorkspaceStatus";
    // A head revision of 42 is sent as "42", while a schema version of 1 stays a bare 1. The
    // string form keeps counters above 2^53 exact for clients that hold JSON numbers as doubles.
    static constexpr auto fields = Fields{
        field("workspace_id", &T::workspace_id),
        field("root", &T::root),
        field<u64_as_string>("head_revision", &T::head_revision),
        field("head_hash", &T::head_hash),
        field("tree_hash", &T::tree_hash),
        field<u64_as_string>("catalog_watermark", &T::catalog_watermark),
        field<u64_as_string>("authority_epoch", &T::authority_epoch),
        field("authority", &T::authority),
        field("key_provider", &T::key_provider),
        field<u64_as_string>("open_conflicts", &T::open_conflicts),
        field<u64_as_string>("revision_count", &T::revision_count),
        field("schema_version", &T::schema_version),
    };
};

template <>
struct Schema<DoctorReport> {
    using T = DoctorReport;
    static constexpr std::string_view name = "DoctorReport";
    // Mixes both forms in one record: the revision and conflict counters are strings as in
    // WorkspaceStatus, the blob and index counters bare numbers. Seven open conflicts are sent as
    // "7", seven missing blobs as 7.
    static constexpr auto fields = Fields{
        field("ok", &T::ok),
        field("schema_version", &T::schema_version),
        field("key_provider", &T::key_provider),
        field("authority", &T::authority),
        field<u64_as_string>("head_revision", &T::head_revision),
        field<u64_as_string>("revision_count", &T::revision_count),
        field<u64_as_string>("open_conflicts", &T::open_conflicts),
        field("sqlite_integrity", &T::sqlite_integrity),
        field("revision_chain_ok", &T::revision_chain_ok),
        field("blob_count", &T::blob_count),
        field("missing_blobs", &T::missing_blobs),
        field("indexed_documents", &T::indexed_documents),
        field("indexed_vectors", &T::indexed_vectors),
        field("embedding_model_id", &T::embedding_model_id),
        field("warnings", &T::warnings),
    };
};

// Every member may be missing, also from a positional array; the retention
// window alone of all report fields is written as null when absent.
template <>
struct Schema<GcOptions> {
    using T = GcOptions;
    static constexpr std::string_view name = "GcOptions";
    // With a default on every field, `{}` and `[]` both read as a real run without compaction and
    // with an empty window. Written back, that empty window shows as `"retention_days":null`.
    static constexpr auto fields = Fields{
        field("dry_run", &T::dry_run).with_default(),
        field("compact", &T::compact).with_default(),
        field("retention_days", &T::retention_days).with_default().null_when_absent(),
    };
};

template <>
struct Schema<CloudGcReport> {
    using T = CloudGcReport;
    static constexpr std::string_view name = "CloudGcReport";
    static constexpr auto fields = Fields{
        field("dry_run", &T::dry_run),
        field("grace_seconds", &T::grace_seconds),
        field("objects_scanned", &T::objects_scanned),
        field("blobs_deleted", &T::blobs_deleted),
        field("bytes_reclaimed", &T::bytes_reclaimed),
        field("skipped_within_grace", &T::skipped_within_grace),
    };
};

template <>
struct Schema<GcReport> {
    using T = GcReport;
    static constexpr std::string_view name = "GcReport";
    // An empty `retention_days` is left out here, since the field lacks the `null_when_absent` it
    // has in GcOptions.
    static constexpr auto fields = Fields{
        field("dry_run", &T::dry_run),
        field("compact", &T::compact),
        field("retention_days", &T::retention_days).with_default(),
        field("entries_pruned", &T::entries_pruned),
        field("file_versions_deleted", &T::file_versions_deleted),
        field("blobs_deleted", &T::blobs_deleted),
        field("blob_bytes_reclaimed", &T::blob_bytes_reclaimed),
        field("upload_parts_deleted", &T::upload_parts_deleted),
        field("stale_uploads_deleted", &T::stale_uploads_deleted),
        field("embedding_extents_deleted", &T::embedding_extents_deleted),
        field("vacuum_ran", &T::vacuum_ran),
        field("db_bytes_before", &T::db_bytes_before),
        field("db_bytes_after", &T::db_bytes_after),
        field("cloud", &T::cloud).with_default(),
    };
};

template <>
struct Schema<UploadReceipt> {
    using T = UploadReceipt;
    static constexpr std::string_view name = "UploadReceipt";
    static constexpr auto fields = Fields{
        field("upload_id", &T::upload_id),
        field("length", &T::length),
        field("keyed_digest", &T::keyed_digest),
        field("part_count", &T::part_count),
        field("sealed", &T::sealed),
    };
};

// The credential may be missing from an object, not from a positional array.
template <>
struct Schema<BackupReceipt> {
    using T = BackupReceipt;
    static constexpr std::string_view name = "BackupReceipt";
    // The five members shared with WorkspaceStatus keep its names and forms, so a client can match
    // a backup against a status without converting; change both lists together.
    static constexpr auto fields = Fields{
        field("workspace_id", &T::workspace_id),
        field<u64_as_string>("head_revision", &T::head_revision),
        field("head_hash", &T::head_hash),
        field("tree_hash", &T::tree_hash),
        field<u64_as_string>("catalog_watermark", &T::catalog_watermark),
        field("created_at", &T::created_at),
        field("recovery_credential", &T::recovery_credential),
    };
};

template <>
struct Schema<MountStatus> {
    using T = MountStatus;
    static constexpr std::string_view name = "MountStatus";
    // `revision` is a bare number here, unlike `head_revision` and `base_revision`, so a client
    // cannot use one parser for all revisions.
    static constexpr auto fields = Fields{
        field("destination", &T::destination),
        field("mode", &T::mode),
        field("mounted", &T::mounted),
        field("synchronized", &T::synchronized),
        field("revision", &T::revision),
        field("message", &T::message),
    };
};

template <>
struct Schema<StagedSummary> {
    using T = StagedSummary;
    static constexpr std::string_view name = "StagedSummary";
    // `base_revision` is a string and `operation_count` a number; the count is sent as filled in
    // and not taken from the length of `paths`.
    static constexpr auto fields = Fields{
        field("staged_id", &T::staged_id),
        field("created_at", &T::created_at),
        field("actor", &T::actor),
        field<u64_as_string>("base_revision", &T::base_revision),
        field<usize_as_number>("operation_count", &T::operation_count),
        field("paths", &T::paths),
    };
};

template <>
struct Schema<HybridRecallMatch> {
    using T = HybridRecallMatch;
    static constexpr std::string_view name = "HybridRecallMatch";
    // Five fields may be missing, and an empty one is left out: a match holding only `bm25_rank` 3
    // sends `"bm25_rank":3` and no `vector_rank`. A rank of 0 is still sent.
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field("snippet", &T::snippet),
        field("rrf_score", &T::rrf_score),
        field<usize_as_number>("bm25_rank", &T::bm25_rank).with_default(),
        field<usize_as_number>("vector_rank", &T::vector_rank).with_default(),
        field("cosine_similarity", &T::cosine_similarity).with_default(),
        field("project", &T::project).with_default(),
        field("memory_type", &T::memory_type).with_default(),
        field("model_id", &T::model_id),
        field("version", &T::version),
    };
};

}  // namespace quenlatch_protocol::json
