/*
 * Checks how a receipt and the commit outcome inside it are written to and read from JSON. The
 * outcome is a tagged union: `status` names the variant and a second member, `revision` or
 * `conflict`, carries its payload. Two sample receipts, one for each variant, feed the tests, and
 * expected texts are assembled from the compact form of their parts, so the checks bear on the
 * receipt and outcome layers. Refusals are tried on plain text, on a generic value and on buffered
 * content, since the accepted tags and the messages can depend on the source.
 */
#include <gtest/gtest.h>

#include "protocol/json/value_bridge.hpp"
#include "protocol/records/commit_outcome.hpp"
#include "record_checks.hpp"

namespace {

namespace json = quenlatch_protocol::json;
using quenlatch_protocol::Actor;
using quenlatch_protocol::Change;
using quenlatch_protocol::CommitMode;
using quenlatch_protocol::CommitOutcome;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Conflict;
using quenlatch_protocol::Entry;
using quenlatch_protocol::EntryKind;
using quenlatch_protocol::Receipt;
using quenlatch_protocol::Revision;
using record_checks::expect_reads_as;
using record_checks::expect_refusals;
using record_checks::expect_round_trips;
using record_checks::text_error;
using record_checks::value_error;
namespace op = quenlatch_protocol::op;

// Builds an equal value on each call, so separately made receipts compare equal and a test may
// alter its own copy.
Revision revision() {
    const Entry file{"a.txt", "n1", "v1", 1, EntryKind::File, 420, 3, "c1", "f1", std::nullopt};
    return {4, std::string(64, 'b'), std::string(64, 'a'), std::string(64, 'c'), "2026-01-02T03:04:05.000000001Z",
            "op-1", Actor{"local-owner", "", "", ""}, {Change{"write", std::nullopt, file}}};
}

// Leaves `resolved_by` and `candidate` empty; the tests that need them fill them in on a copy.
Conflict conflict() {
    return {"6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "op-2", Actor{"default-agent", "s", "", ""}, 3, 5,
            "touched binding a changed since base revision", "2026-01-02T03:04:05.123456789Z", true, {}, {}};
}

Receipt committed() { return {"op-1", CommitOutcome::Committed{revision()}, 7}; }
Receipt held_back() { return {"op-2", CommitOutcome::Conflict{conflict()}, 8}; }

std::string revision_text() { return json::to_compact(revision()); }
std::string committed_outcome() { return R"({"status":"committed","revision":)" + revision_text() + "}"; }

// The watermark is a number in the record but a quoted string in JSON, and the outcome's tag is
// written ahead of its payload.
TEST(Receipt, CompactFormIsExact) {
    EXPECT_EQ(json::to_compact(committed()),
              R"({"operation_id":"op-1","outcome":{"status":"committed","revision":)" + revision_text() +
                  R"(},"catalog_watermark":"7"})");
    EXPECT_EQ(json::to_compact(held_back()),
              R"({"operation_id":"op-2","outcome":{"status":"conflict","conflict":)" + json::to_compact(conflict()) +
                  R"(},"catalog_watermark":"8"})");

    // The daemon's generic value carries every object's keys sorted.
    const std::string sorted = json::dump(json::to_value(committed()));
    EXPECT_TRUE(sorted.starts_with(R"({"catalog_watermark":"7","operation_id":"op-1","outcome":{"revision":{)"))
        << sorted;
    EXPECT_TRUE(sorted.ends_with(R"(},"status":"committed"}})")) << sorted;
    // In the sorted text `revision` comes before `status`, so the reader has to keep the payload
    // until it learns the variant.
    EXPECT_EQ(json::from_text<Receipt>(sorted).value(), committed());
}

TEST(Receipt, RoundTripsInEveryForm) {
    Receipt resolved = held_back();
    // std::get returns a reference, so this changes the receipt in place; it throws if the outcome
    // holds the other variant.
    std::get<CommitOutcome::Conflict>(resolved.outcome).conflict.resolved_by = 9;
    Receipt with_candidate = held_back();
    std::get<CommitOutcome::Conflict>(with_candidate.outcome).conflict.candidate =
        CommitRequest{3, CommitMode::CheckTouched, "op-2", Actor{"default-agent", "", "", ""}, {},
                      {op::Write{"a", {1, 2}, 420}, op::Delete{"b", true}}};
    // Covers both variants and each optional member of a conflict, first as a whole receipt and
    // then as the bare outcome.
    for (const auto& receipt : {committed(), held_back(), resolved, with_candidate}) {
        expect_round_trips(receipt);
        expect_round_trips(receipt.outcome);
        const std::string stored = json::to_compact(receipt);
        // Reading a stored receipt and writing it again must give the same bytes, not just an
        // equal record.
        EXPECT_EQ(json::to_compact(json::from_text<Receipt>(stored).value()), stored);
    }
    // Empty optional members of a conflict are left out entirely instead of being written as null.
    EXPECT_EQ(json::to_compact(held_back()).find("resolved_by"), std::string::npos);
    EXPECT_EQ(json::to_compact(held_back()).find("candidate"), std::string::npos);
    EXPECT_NE(json::to_compact(with_candidate).find(R"(,"candidate":{"base_revision":"3")"), std::string::npos);

    Receipt copy = with_candidate;
    // A copied receipt must own its candidate: clearing the copy's operations leaves the original
    // with its two.
    std::get<CommitOutcome::Conflict>(copy.outcome).conflict.candidate->operations.clear();
    EXPECT_EQ(std::get<CommitOutcome::Conflict>(with_candidate.outcome).conflict.candidate->operations.size(), 2u);
}

TEST(Receipt, ReadingRules) {
    const auto read = [](const std::string& text) { return json::from_text<Receipt>(text); };
    // Member order is free on input, but writing restores the fixed order, as the second check
    // shows.
    const std::string reordered =
        R"({"outcome":)" + committed_outcome() + R"(,"catalog_watermark":"7","operation_id":"op-1"})";
    expect_reads_as(read(reordered), committed(), reordered);
    EXPECT_EQ(json::to_compact(read(reordered).value()), json::to_compact(committed()));

    // The tag follows its payload, and unknown members sit at both levels. They are skipped and do
    // not come back on writing.
    const std::string tag_last = R"({"operation_id":"op-1","outcome":{"note":{"x":[1]},"revision":)" +
                                 revision_text() + R"(,"status":"committed"},"catalog_watermark":"7","note":[{}]})";
    expect_reads_as(read(tag_last), committed(), tag_last);
    EXPECT_EQ(json::to_compact(read(tag_last).value()).find("note"), std::string::npos);

    // The other variant's member is skipped like any unknown one.
    const std::string both = R"({"operation_id":"op-2","outcome":{"status":"conflict","revision":)" + revision_text() +
                             R"(,"conflict":)" + json::to_compact(conflict()) + R"(},"catalog_watermark":"8"})";
    expect_reads_as(read(both), held_back(), both);

    // A plus sign and leading zeros are accepted in the quoted number but not preserved: both
    // spellings are written back as "42".
    for (const auto& [watermark, value] : {std::pair{"+42", 42u}, std::pair{"042", 42u}}) {
        const auto receipt =
            read(R"({"operation_id":"a","outcome":)" + committed_outcome() + R"(,"catalog_watermark":")" + watermark + "\"}");
        ASSERT_TRUE(receipt) << receipt.error().message();
        EXPECT_EQ(receipt->catalog_watermark, value);
        EXPECT_TRUE(json::to_compact(*receipt).ends_with(R"("catalog_watermark":"42"})"));
    }
    // The receipt is positional here while its outcome stays an object, so the two forms can be
    // mixed between levels.
    const std::string array = R"(["op-1",)" + committed_outcome() + R"(,"7"])";
    expect_reads_as(read(array), committed(), array);
    // For an outcome the array starts with the tag, followed by the payload.
    expect_reads_as(json::from_text<CommitOutcome>(R"(["committed",)" + revision_text() + "]"), committed().outcome,
                    "positional outcome");
}

// Takes a valid receipt and replaces one member, so a refusal can be put down to that member.
// `value` is itself JSON text, which is why strings are passed with their own quotes. The ordered
// type keeps the other members in place.
std::string receipt_with(std::string_view member, std::string_view value) {
    auto object = nlohmann::ordered_json::parse(json::to_compact(committed()));
    object[std::string(member)] = nlohmann::ordered_json::parse(value);
    return object.dump();
}

TEST(Receipt, Refusals) {
    const std::string outcome = committed_outcome();
    // Missing members are reported in the record's order: with only the watermark given,
    // `operation_id` is named although `outcome` is missing too. The value 18446744073709551616 is
    // 2^64, one more than an unsigned 64-bit integer can hold.
    expect_refusals<Receipt>({
        {R"({"operation_id":"a","outcome":)" + outcome + "}", "missing field `catalog_watermark`"},
        {R"({"catalog_watermark":"1"})", "missing field `operation_id`"},
        {receipt_with("catalog_watermark", "42"), "invalid type: integer `42`, expected a string"},
        {receipt_with("catalog_watermark", "\"-1\""), "invalid digit found in string"},
        {receipt_with("catalog_watermark", "\"18446744073709551616\""), "number too large to fit in target type"},
        {receipt_with("catalog_watermark", "\"\""), "cannot parse integer from empty string"},
        {receipt_with("operation_id", "null"), "invalid type: null, expected a string"},
        {receipt_with("outcome", "null"), "invalid type: null, expected internally tagged enum CommitOutcome"},
        {R"(["op-1",)" + outcome + "]", "invalid length 2, expected struct Receipt with 3 elements"},
        {"null", "invalid type: null, expected struct Receipt"},
    });
    EXPECT_EQ(text_error<Receipt>(R"(["op-1",)" + outcome + R"(,"7",1])"), "trailing characters");
    EXPECT_EQ(text_error<Receipt>(R"({"outcome":)" + outcome + R"(,"outcome":)" + outcome + "}"), "duplicate field `outcome`");
}

TEST(CommitOutcome, Refusals) {
    const std::string revision = revision_text();
    // The tag is not counted as an element, so an array holding just "conflict" has length 0. A
    // payload belonging to the other variant does not help: "conflict" with a `revision` still
    // lacks its own member.
    expect_refusals<CommitOutcome>({
        {R"({"status":"Committed","revision":)" + revision + "}",
         "unknown variant `Committed`, expected `committed` or `conflict`"},
        {R"({"status":null})", "invalid type: null, expected variant identifier"},
        {R"({"status":"conflict","revision":)" + revision + "}", "missing field `conflict`"},
        {R"({"revision":)" + revision + "}", "missing field `status`"},
        {R"({"status":"committed","revision":5})", "invalid type: integer `5`, expected struct Revision"},
        {R"(["conflict"])", "invalid length 0, expected struct variant CommitOutcome::Conflict with 1 element"},
        {R"(["committed"])", "invalid length 0, expected struct variant CommitOutcome::Committed with 1 element"},
        {R"(["committed",)" + revision + "," + revision + "]", "invalid length 2, expected 1 element in sequence"},
        {"[]", "missing field `status`"},
        {"5", "invalid type: integer `5`, expected internally tagged enum CommitOutcome"},
    });
    // A number names the variant only in content buffered before its type was known.
    EXPECT_EQ(text_error<CommitOutcome>(R"({"status":0,"revision":{}})"), "invalid type: integer `0`, expected variant identifier");
    EXPECT_EQ(value_error<CommitOutcome>(R"({"status":0,"revision":{}})"),
              "invalid type: integer `0`, expected variant identifier");
    // Here the outcome is part of a buffered receipt, and the tag 0 selects the first variant,
    // committed.
    expect_reads_as(record_checks::from_buffered<Receipt>(R"({"operation_id":"op-1","outcome":{"status":0,"revision":)" +
                                                          revision + R"(},"catalog_watermark":"7"})"),
                    committed(), "numbered tag");
    // With two variants the valid indexes are 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(record_checks::buffered_error<CommitOutcome>(R"({"status":2,"revision":{}})"),
              "invalid value: integer `2`, expected variant index 0 <= i < 2");

    EXPECT_EQ(text_error<CommitOutcome>(R"({"status":"committed","status":"committed"})"), "duplicate field `status`");
    EXPECT_EQ(text_error<CommitOutcome>(R"({"status":"committed","revision":)" + revision + R"(,"revision":)" + revision + "}"),
              "duplicate field `revision`");

    // The payload is read after the whole object: its failures point at the object's end.
    EXPECT_EQ(json::from_text<CommitOutcome>(R"({"revision":5, "status":"committed"} )").error().message(),
              "invalid type: integer `5`, expected struct Revision at line 1 column 36");
    // The text is 21 characters long, so the column given is that of the closing brace, where the
    // absence becomes certain. In the case above the 5 stands at column 13, yet the error names
    // column 36, again the closing brace.
    EXPECT_EQ(json::from_text<CommitOutcome>(R"({"status":"conflict"})").error().message(),
              "missing field `conflict` at line 1 column 21");
}

}  // namespace
