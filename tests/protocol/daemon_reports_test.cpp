// The report records that replies carry: their exact text, which counters are
// strings and which numbers, and what their readers take and refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "daemon_fixtures.hpp"
#include "protocol/daemon/reports.hpp"
#include "protocol/json/value_bridge.hpp"
#include "record_checks.hpp"

namespace {

namespace json = quenlatch_protocol::json;
using quenlatch_protocol::GcOptions;
using quenlatch_protocol::UploadReceipt;
using namespace daemon_fixtures;
using record_checks::buffered_error;
using record_checks::expect_refusals;
using record_checks::expect_round_trips;
using record_checks::text_error;
using record_checks::value_error;

// A golden record with one member replaced (raw JSON) or removed (nullopt).
std::string with(std::string_view record, const std::string& key, std::optional<std::string> raw) {
    // The ordered parser keeps members in the order of the text. The sorting one would reorder
    // them, and the result could not serve as expected compact text.
    auto document = nlohmann::ordered_json::parse(record);
    // An existing key keeps its place and a new one goes to the end. The replacement is parsed as
    // JSON, so a string needs its own quotes: "5" gives the number 5, while R"("5")" gives a
    // string.
    if (raw) document[key] = nlohmann::ordered_json::parse(*raw);
    else document.erase(key);
    return document.dump();
}

// Fixes the written bytes first, then checks that the readers give the record back. The round trip
// alone would miss a wrong name or order that writer and reader share.
template <class T>
void expect_golden(const T& record, std::string_view text) {
    EXPECT_EQ(json::to_compact(record), text);
    expect_round_trips(record);
}

TEST(Reports, WriteEveryFieldInOrderWithItsOwnNumberForm) {
    expect_golden(status(), kStatus);
    expect_golden(doctor(), kDoctor);
    // The options write an empty retention_days as null, whereas the report in kPlainGc leaves the
    // member out.
    expect_golden(GcOptions{}, R"({"dry_run":false,"compact":false,"retention_days":null})");
    expect_golden(GcOptions{true, false, 30}, R"({"dry_run":true,"compact":false,"retention_days":30})");
    expect_golden(plain_gc(), kPlainGc);
    expect_golden(cloud_gc(), kCloudGc);
    expect_golden(UploadReceipt{"u-1", 5, "", 0, false},
                  R"({"upload_id":"u-1","length":5,"keyed_digest":"","part_count":0,"sealed":false})");
    // Both counters stand at the top of their range, 2^64 - 1 for length and 2^32 - 1 for
    // part_count, and both are bare numbers.
    expect_golden(UploadReceipt{"u-2", kMax, "kd", 4294967295u, true},
                  R"({"upload_id":"u-2","length":18446744073709551615,"keyed_digest":"kd","part_count":4294967295,"sealed":true})");
    expect_golden(backup(), kBackup);
    // An empty credential must drop the member altogether, so the expected text is the golden one
    // with that key erased.
    BackupReceipt no_credential = backup();
    no_credential.recovery_credential.reset();
    expect_golden(no_credential, with(kBackup, "recovery_credential", std::nullopt));
    expect_golden(mount(), kMount);
    expect_golden(staged(), kStaged);
    expect_golden(full_match(), kFullMatch);
    expect_golden(text_only_match(), kTextOnlyMatch);
    // The counterpart of text_only_match: the vector rank and cosine stay while the text rank
    // goes, so each optional is seen missing without its neighbours.
    HybridRecallMatch vector_only = full_match();
    vector_only.bm25_rank.reset();
    vector_only.project.reset();
    vector_only.memory_type.reset();
    expect_golden(vector_only, R"({"path":"memory/a.md","snippet":"snippet","rrf_score":0.25,"vector_rank":2,)"
                               R"("cosine_similarity":0.1,"model_id":"local-hash-v1","version":"v1"})");
}

TEST(Reports, ValueFormSortsMembersAndWidensTheCosine) {
    // Sorting changes only the order of members; counters that the record writes as strings stay
    // strings in the value.
    EXPECT_EQ(json::dump(json::to_value(status())),
              R"({"authority":"local","authority_epoch":"1","catalog_watermark":"5","head_hash":"aa",)"
              R"("head_revision":"18446744073709551615","key_provider":"0600-file","open_conflicts":"0",)"
              R"("revision_count":"6","root":"/home/u/ws","schema_version":1,"tree_hash":"bb","workspace_id":"ws-1"})");
    // The value holds the cosine as a 64-bit number, so 0.1f shows its exact widened digits,
    // 0.10000000149011612, where the compact text has 0.1.
    EXPECT_EQ(json::dump(json::to_value(std::vector{full_match()})),
              R"([{"bm25_rank":1,"cosine_similarity":0.10000000149011612,"memory_type":"decision",)"
              R"("model_id":"local-hash-v1","path":"memory/a.md","project":"proj","rrf_score":0.25,"snippet":"snippet",)"
              R"("vector_rank":2,"version":"v1"}])");
    // Sorting reaches nested objects too: in the actor, summary now comes before task.
    EXPECT_EQ(json::dump(json::to_value(staged())),
              R"({"actor":{"actor":"agent-1","session":"s","summary":"u","task":"t"},"base_revision":"3",)"
              R"("created_at":"2026-01-02T03:04:05.000000001Z","operation_count":2,"paths":["a.md","b.md"],)"
              R"("staged_id":"st-1"})");
    // The pretty form continues the caller's indentation.
    EXPECT_EQ(json::to_indented(CloudGcReport{false, 1, 2, 3, 4, 5}, 1),
              "{\n    \"dry_run\": false,\n    \"grace_seconds\": 1,\n    \"objects_scanned\": 2,\n"
              "    \"blobs_deleted\": 3,\n    \"bytes_reclaimed\": 4,\n    \"skipped_within_grace\": 5\n  }");
}

// JSON has no form for NaN or infinity. This test does not use expect_golden, because a null
// rrf_score is refused on reading and the record could not make the round trip.
TEST(Reports, NonFiniteScoresAreWrittenAsNull) {
    HybridRecallMatch match = full_match();
    match.rrf_score = NAN;
    match.cosine_similarity = INFINITY;
    const std::string compact = json::to_compact(match);
    EXPECT_NE(compact.find(R"("rrf_score":null,)"), std::string::npos) << compact;
    EXPECT_NE(compact.find(R"("cosine_similarity":null,)"), std::string::npos) << compact;
    // The value form goes through a different path from the compact writer, so it is checked on
    // its own.
    EXPECT_NE(json::dump(json::to_value(match)).find(R"("rrf_score":null)"), std::string::npos);
}

TEST(Reports, CountersAreReadOnlyInTheirOwnForm) {
    // Puts raw JSON in place of a counter that is written as a string.
    const auto status_with = [](std::string raw) { return with(kStatus, "head_revision", std::move(raw)); };
    // A leading plus sign is accepted inside the string, although a minus sign or a space is
    // refused below.
    EXPECT_EQ(json::from_text<WorkspaceStatus>(status_with(R"("+5")")).value().head_revision, 5u);
    // A member the record does not know is skipped, whatever its value.
    EXPECT_EQ(json::from_text<WorkspaceStatus>(with(kStatus, "note", "[1]")).value(), status());
    // The range cases sit one past the limit: 18446744073709551616 is 2^64 and 4294967296 is 2^32.
    // Variant names are matched by exact case, so Local is not local.
    expect_refusals<WorkspaceStatus>({
        {status_with("5"), "invalid type: integer `5`, expected a string"},
        {status_with(R"("")"), "cannot parse integer from empty string"},
        {status_with(R"("-1")"), "invalid digit found in string"},
        {status_with(R"(" 5")"), "invalid digit found in string"},
        {status_with(R"("18446744073709551616")"), "number too large to fit in target type"},
        {with(kStatus, "schema_version", std::nullopt), "missing field `schema_version`"},
        {with(kStatus, "schema_version", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
        {with(kStatus, "authority", R"("Local")"), "unknown variant `Local`, expected one of `local`, `fenced`, `remote`"},
        {"[]", "invalid length 0, expected struct WorkspaceStatus with 12 elements"},
    });
    // The upload record is the mirror case: its counters must be bare integers, and a quoted one
    // is refused. 1e3 is refused although it is whole, because its exponent makes it a floating
    // point number, shown as 1000.0.
    const std::string upload = R"({"upload_id":"u","length":5,"keyed_digest":"","part_count":0,"sealed":false})";
    expect_refusals<UploadReceipt>({
        {with(upload, "length", R"("5")"), "invalid type: string \"5\", expected u64"},
        {with(upload, "length", "-1"), "invalid value: integer `-1`, expected u64"},
        {with(upload, "length", "1.5"), "invalid type: floating point `1.5`, expected u64"},
        {with(upload, "length", "1e3"), "invalid type: floating point `1000.0`, expected u64"},
        {with(upload, "part_count", "4294967296"), "invalid value: integer `4294967296`, expected u32"},
    });
    // Each counter is given in the other one's form, so a reader that accepted both forms would
    // fail here.
    expect_refusals<StagedSummary>({
        {with(kStaged, "operation_count", R"("2")"), "invalid type: string \"2\", expected usize"},
        {with(kStaged, "base_revision", "3"), "invalid type: integer `3`, expected a string"},
    });
    // The same split runs through the doctor report, where blob_count must be a number and
    // open_conflicts a string.
    expect_refusals<DoctorReport>({
        {with(kDoctor, "warnings", R"("x")"), "invalid type: string \"x\", expected a sequence"},
        {with(kDoctor, "warnings", R"([1])"), "invalid type: integer `1`, expected a string"},
        {with(kDoctor, "blob_count", R"("10")"), "invalid type: string \"10\", expected u64"},
        {with(kDoctor, "open_conflicts", "0"), "invalid type: integer `0`, expected a string"},
    });
    // An empty list is valid, but the member must still be an array.
    EXPECT_TRUE(json::from_text<DoctorReport>(with(kDoctor, "warnings", "[]")).value().warnings.empty());
}

TEST(Reports, OptionalMembersMayBeMissingOrNull) {
    // An integer is accepted for a floating point score, so 1 reads as 1.0, and null for an
    // optional member reads as empty.
    const HybridRecallMatch match = json::from_text<HybridRecallMatch>(
                                        with(with(kFullMatch, "rrf_score", "1"), "cosine_similarity", "null"))
                                        .value();
    EXPECT_EQ(match.rrf_score, 1.0);
    EXPECT_FALSE(match.cosine_similarity.has_value());
    EXPECT_FALSE(json::from_text<HybridRecallMatch>(with(kFullMatch, "project", std::nullopt)).value().project);
    // Read by position, the array of three is reported as length 8: the five optional fields after
    // rrf_score may be absent, so the first required one missing is model_id at index 8. A score
    // that is not optional refuses null.
    expect_refusals<HybridRecallMatch>({
        {with(kFullMatch, "model_id", std::nullopt), "missing field `model_id`"},
        {with(kFullMatch, "bm25_rank", "-1"), "invalid value: integer `-1`, expected usize"},
        {with(kFullMatch, "cosine_similarity", R"("x")"), "invalid type: string \"x\", expected f32"},
        {with(kFullMatch, "rrf_score", "null"), "invalid type: null, expected f64"},
        {R"(["p","s",0.5])", "invalid length 8, expected struct HybridRecallMatch with 10 elements"},
    });

    // The golden text has neither retention_days nor cloud, so reading it covers the missing case;
    // the next line covers null.
    EXPECT_EQ(json::from_text<GcReport>(kPlainGc).value(), plain_gc());
    EXPECT_EQ(json::from_text<GcReport>(with(kPlainGc, "cloud", "null")).value(), plain_gc());
    // An empty cloud object is not the same as none: once present, it must be complete. Twelve
    // elements stop just before the required db_bytes_after at index 12.
    expect_refusals<GcReport>({
        {with(kPlainGc, "cloud", "{}"), "missing field `dry_run`"},
        {with(kPlainGc, "cloud", R"("x")"), "invalid type: string \"x\", expected struct CloudGcReport"},
        {with(kPlainGc, "retention_days", R"("30")"), "invalid type: string \"30\", expected u64"},
        {"[false,false,null,1,2,3,4,5,6,7,true,8]",
         "invalid length 12, expected struct GcReport with 14 elements"},
    });
    // Thirteen elements are enough, because only the optional cloud is left off the end.
    EXPECT_EQ(json::from_text<GcReport>("[false,false,null,1,2,3,4,5,6,7,true,8,18446744073709551615]").value(),
              plain_gc());

    BackupReceipt no_credential = backup();
    no_credential.recovery_credential.reset();
    EXPECT_EQ(json::from_text<BackupReceipt>(with(kBackup, "recovery_credential", std::nullopt)).value(), no_credential);
    EXPECT_EQ(json::from_text<BackupReceipt>(with(kBackup, "recovery_credential", "null")).value(), no_credential);
    // The credential may be missing by name but not by position: six elements are refused, unlike
    // the shorter array of the gc report above.
    expect_refusals<BackupReceipt>({
        {R"(["ws-1","7","h","t","9","c"])", "invalid length 6, expected struct BackupReceipt with 7 elements"},
    });
}

// Each member has a default, so even an empty object or array is a full set of options, and a
// short array fills the fields from the front.
TEST(Reports, GcOptionsTakeEveryMemberAsOptional) {
    const std::pair<std::string, GcOptions> accepted[] = {
        {"{}", GcOptions{}},
        {R"({"retention_days":null})", GcOptions{}},
        {R"({"compact":true,"other":1})", GcOptions{false, true, std::nullopt}},
        {"[]", GcOptions{}},
        {"[true]", GcOptions{true, false, std::nullopt}},
        {"[true,true,7]", GcOptions{true, true, 7}},
    };
    // Both readers run over the same inputs, since text and parsed values are read by separate
    // paths.
    for (const auto& [text, options] : accepted) {
        EXPECT_EQ(json::from_text<GcOptions>(text).value(), options) << text;
        EXPECT_EQ(json::from_value<GcOptions>(nlohmann::json::parse(text)).value(), options) << text;
    }
    // A flag may be left out but not given as null; only retention_days takes null.
    expect_refusals<GcOptions>({
        {R"({"dry_run":null})", "invalid type: null, expected a boolean"},
        {"null", "invalid type: null, expected struct GcOptions"},
        {"true", "invalid type: boolean `true`, expected struct GcOptions"},
    });
    // One surplus element gives three messages. The text reader takes its three fields and finds
    // more input, while the other two know the length and report 4, each in its own words.
    const std::string four = "[true,false,null,1]";
    EXPECT_EQ(text_error<GcOptions>(four), "trailing characters");
    EXPECT_EQ(value_error<GcOptions>(four), "invalid length 4, expected fewer elements in array");
    EXPECT_EQ(buffered_error<GcOptions>(four), "invalid length 4, expected 3 elements in sequence");
}

TEST(Reports, RefuseOtherShapesAndSurplusElementsByTheirSource) {
    expect_refusals<MountStatus>({
        {R"("x")", "invalid type: string \"x\", expected struct MountStatus"},
        {"5", "invalid type: integer `5`, expected struct MountStatus"},
        {"null", "invalid type: null, expected struct MountStatus"},
    });
    // The first twelve elements are valid in type and order, so the surplus thirteenth is the only
    // thing to refuse.
    const std::string thirteen = R"(["ws","/","1","h","t","2","3","local","0600-file","0","1",1,"extra"])";
    EXPECT_EQ(buffered_error<WorkspaceStatus>(thirteen), "invalid length 13, expected 12 elements in sequence");
    EXPECT_EQ(value_error<WorkspaceStatus>(thirteen), "invalid length 13, expected fewer elements in array");
    EXPECT_EQ(text_error<WorkspaceStatus>(thirteen), "trailing characters");
    // A member repeated in text is refused; a parsed value keeps the later one.
    const std::string repeated = R"({"dry_run":true,"dry_run":false,)" + std::string(kPlainGc.substr(1));
    // Dropping the opening brace of kPlainGc joins its members to the new ones, so dry_run appears
    // three times: true, false, false. The text reader stops at the first repeat, while the parsed
    // value ends on false and so equals plain_gc().
    EXPECT_EQ(text_error<GcReport>(repeated), "duplicate field `dry_run`");
    EXPECT_EQ(json::from_value<GcReport>(nlohmann::json::parse(repeated)).value(), plain_gc());
}

}  // namespace
