/*
 * Pins the JSON text of conflict and handoff records and the rules for reading that text back. The
 * fixture builders return fresh values, so a test can change the members it is about without
 * affecting another. Writer tests compare output with literal text, which fixes member order,
 * number form and the omission of empty optional members. Reader tests start from the same text,
 * alter one part of it, and expect either the unchanged fixture or an exact refusal message, so
 * rewording a reader's error fails here too.
 */
#include <gtest/gtest.h>

#include "protocol/json/value_bridge.hpp"
#include "protocol/records/conflict.hpp"
#include "protocol/records/handoff.hpp"
#include "record_checks.hpp"

namespace {

namespace json = quenlatch_protocol::json;
using quenlatch_protocol::Actor;
using quenlatch_protocol::CommitMode;
using quenlatch_protocol::CommitRequest;
using quenlatch_protocol::Conflict;
using quenlatch_protocol::Handoff;
using quenlatch_protocol::kDiscardedConflict;
using record_checks::expect_refusals;
using record_checks::expect_round_trips;
using record_checks::text_error;
namespace op = quenlatch_protocol::op;

// The write must stay first in operations: RoundTripsInEveryState calls std::get<op::Write> on
// element 0, which throws if another alternative is held there.
CommitRequest candidate() {
    return {3, CommitMode::CheckTouched, "op-9", Actor{"default-agent", "", "", ""}, {{"a", std::nullopt}},
            {op::Write{"a", {1, 2, 3}, 420}, op::Delete{"b", false}}};
}

Conflict open_conflict() {
    return {"6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b", "op-9", Actor{"default-agent", "", "", ""}, 3, 5,
            "touched binding a changed since base revision", "2026-01-02T03:04:05.123456789Z", true, {}, {}};
}

// Must match open_conflict() byte for byte. The closing brace has to be the last character,
// because tests cut it off to append further members. Both revisions are quoted strings here,
// while resolved_by is a bare number when present.
constexpr std::string_view kOpenConflictText =
    R"({"conflict_id":"6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b","operation_id":"op-9",)"
    R"("actor":{"actor":"default-agent","session":"","task":"","summary":""},"base_revision":"3",)"
    R"("comparison_head":"5","reason":"touched binding a changed since base revision",)"
    R"("created_at":"2026-01-02T03:04:05.123456789Z","pinned":true})";

TEST(Conflict, WritesEightMembersAndThePresentOptionalOnes) {
    EXPECT_EQ(json::to_compact(open_conflict()), kOpenConflictText);

    Conflict resolved = open_conflict();
    resolved.pinned = false;
    // Zero is a present value, not an absent one: it must be written as 0 and read back as an
    // engaged optional.
    resolved.resolved_by = 0;
    const std::string resolved_text = json::to_compact(resolved);
    EXPECT_TRUE(resolved_text.ends_with(R"(,"pinned":false,"resolved_by":0})")) << resolved_text;
    EXPECT_EQ(json::from_text<Conflict>(resolved_text).value().resolved_by, std::optional<std::uint64_t>(0));

    Conflict discarded = resolved;
    // The discard marker is written as the largest unsigned 64-bit number, so a writer going
    // through a signed or floating type would change its digits.
    discarded.resolved_by = kDiscardedConflict;
    EXPECT_NE(json::to_compact(discarded).find(R"("resolved_by":18446744073709551615})"), std::string::npos);

    Conflict held = open_conflict();
    held.candidate = candidate();
    EXPECT_EQ(json::to_compact(held),
              std::string(kOpenConflictText.substr(0, kOpenConflictText.size() - 1)) + R"(,"candidate":)" +
                  json::to_compact(candidate()) + "}");
    // Nested, the request takes the indentation of the document around it.
    EXPECT_NE(json::to_indented(held).find("\n  \"candidate\": " + json::to_indented(candidate(), 1) + "\n}"),
              std::string::npos);
    EXPECT_EQ(json::to_value(held)["candidate"], json::to_value(candidate()));
}

TEST(Conflict, RoundTripsInEveryState) {
    Conflict held = open_conflict();
    held.candidate = candidate();
    Conflict resolved = open_conflict();
    resolved.pinned = false;
    resolved.resolved_by = 12;
    // Built from held, so this state has a candidate and a resolved_by at once, while pinned stays
    // true.
    Conflict discarded = held;
    discarded.resolved_by = kDiscardedConflict;
    for (const auto& conflict : {open_conflict(), held, resolved, discarded}) expect_round_trips(conflict);

    // A copied conflict must own its candidate: renaming the path in the copy may not show through
    // in the record it was copied from.
    Conflict copy = held;
    std::get<op::Write>(copy.candidate->operations[0]).path = "z";
    EXPECT_EQ(std::get<op::Write>(held.candidate->operations[0]).path, "a");
}

TEST(Conflict, ReadingRules) {
    const std::string head = std::string(kOpenConflictText.substr(0, kOpenConflictText.size() - 1));
    // Null optional members read the same as absent ones, and unknown members are skipped whatever
    // they contain.
    for (const auto& tail : {std::string("}"), std::string(R"(,"candidate":null,"resolved_by":null})"),
                             std::string(R"(,"unknown":{"deep":[1]}})")}) {
        record_checks::expect_reads_as(json::from_text<Conflict>(head + tail), open_conflict(), head + tail);
    }
    // In array form members are found by position. The two optional ones come last, so dropping
    // everything from index 8 on still leaves a complete record.
    const auto array = nlohmann::json::parse(record_checks::array_form(open_conflict()));
    auto eight = array;
    eight.erase(eight.begin() + 8, eight.end());
    record_checks::expect_reads_as(json::from_text<Conflict>(eight.dump()), open_conflict(), eight.dump());

    // Index 7 holds pinned, the last required member, so removing it makes the array too short.
    auto seven = eight;
    seven.erase(seven.begin() + 7);
    auto eleven = array;
    eleven.push_back(1);
    // Replaces a member in place, or appends it when the text lacks it, as with resolved_by. The
    // value is itself JSON, so a string needs its own quotes. The ordered type keeps the other
    // members where they were.
    auto with = [&](std::string_view member, std::string_view value) {
        auto object = nlohmann::ordered_json::parse(kOpenConflictText);
        object[std::string(member)] = nlohmann::ordered_json::parse(value);
        return object.dump();
    };
    expect_refusals<Conflict>({
        {with("resolved_by", "\"1\""), "invalid type: string \"1\", expected u64"},
        {with("resolved_by", "-1"), "invalid value: integer `-1`, expected u64"},
        {with("base_revision", "3"), "invalid type: integer `3`, expected a string"},
        {with("comparison_head", "5"), "invalid type: integer `5`, expected a string"},
        {with("pinned", "\"true\""), "invalid type: string \"true\", expected a boolean"},
        {with("candidate", "5"), "invalid type: integer `5`, expected struct CommitRequest"},
        {R"({"operation_id":"o"})", "missing field `conflict_id`"},
        {seven.dump(), "invalid length 7, expected struct Conflict with 10 elements"},
        {"[]", "invalid length 0, expected struct Conflict with 10 elements"},
        {"\"c\"", "invalid type: string \"c\", expected struct Conflict"},
    });
    // One element too many is reported as trailing text, not as a wrong length. The duplicate is
    // tested on raw text because a parsed nlohmann object holds a single entry per key.
    EXPECT_EQ(text_error<Conflict>(eleven.dump()), "trailing characters");
    EXPECT_EQ(text_error<Conflict>(R"({"conflict_id":"a","conflict_id":"a"})"), "duplicate field `conflict_id`");
}

Handoff minimal_handoff() {
    return {"0d9e8f7a-6b5c-4d3e-2f1a-0b9c8d7e6f5a", "ship it", 0, {}, {}, "tests pass", "review",
            "2026-01-02T03:04:05.000000001Z"};
}

TEST(Handoff, WritesOnlyThePresentOptionalMembers) {
    EXPECT_EQ(json::to_compact(minimal_handoff()),
              R"({"handoff_id":"0d9e8f7a-6b5c-4d3e-2f1a-0b9c8d7e6f5a","objective":"ship it","base_revision":"0",)"
              R"("validation":"tests pass","next_action":"review","created_at":"2026-01-02T03:04:05.000000001Z"})");
    Handoff full = minimal_handoff();
    full.result_revision = 3;
    full.conflicts = {"c1", "c2"};
    EXPECT_NE(json::to_compact(full).find(R"("base_revision":"0","result_revision":3,"conflicts":["c1","c2"],)"),
              std::string::npos);
    // Six of the eight members remain: the unset result_revision and the empty conflicts list are
    // both left out.
    EXPECT_EQ(json::to_value(minimal_handoff()).size(), 6u);
    EXPECT_EQ(json::to_indented(minimal_handoff()).find("conflicts"), std::string::npos);

    // The same maximum appears quoted as base_revision and bare as result_revision, so both forms
    // must keep all 64 bits.
    Handoff largest = full;
    largest.base_revision = UINT64_MAX;
    largest.result_revision = UINT64_MAX;
    EXPECT_NE(json::to_compact(largest).find(R"("base_revision":"18446744073709551615","result_revision":18446744073709551615,)"),
              std::string::npos);
    for (const auto& handoff : {minimal_handoff(), full, largest}) expect_round_trips(handoff);
}

TEST(Handoff, ReadingRules) {
    const std::string base = json::to_compact(minimal_handoff());
    auto with = [&](std::string_view member, std::string_view value) {
        auto object = nlohmann::ordered_json::parse(base);
        object[std::string(member)] = nlohmann::ordered_json::parse(value);
        return object.dump();
    };
    // An empty list and a null revision both collapse to the absent form, so writing the record
    // again gives the base text.
    for (const auto& text : {with("conflicts", "[]"), with("result_revision", "null"), base}) {
        const auto handoff = json::from_text<Handoff>(text);
        record_checks::expect_reads_as(handoff, minimal_handoff(), text);
        if (handoff) {
            EXPECT_EQ(json::to_compact(*handoff), base);
        }
    }
    // Unlike a conflict, a handoff has its optional members in the middle of the array, so a
    // shorter array cannot just omit them and all eight positions are needed.
    const std::string eight = record_checks::array_form(minimal_handoff());
    auto seven = nlohmann::json::parse(eight);
    seven.erase(seven.end() - 1);
    auto nine = nlohmann::json::parse(eight);
    nine.push_back("x");
    // Integers with a fraction or exponent are refused even when whole. The helper parses and
    // dumps its value, so 3e0 reaches the reader as 3.0, which is why both rows expect the same
    // message.
    expect_refusals<Handoff>({
        {with("base_revision", "0"), "invalid type: integer `0`, expected a string"},
        {with("result_revision", "\"3\""), "invalid type: string \"3\", expected u64"},
        {with("result_revision", "-3"), "invalid value: integer `-3`, expected u64"},
        {with("result_revision", "3.0"), "invalid type: floating point `3.0`, expected u64"},
        {with("result_revision", "3e0"), "invalid type: floating point `3.0`, expected u64"},
        {with("conflicts", "[1]"), "invalid type: integer `1`, expected a string"},
        {R"({"handoff_id":"h","objective":"o","base_revision":"1"})", "missing field `validation`"},
        {seven.dump(), "invalid length 7, expected struct Handoff with 8 elements"},
        {"[\"h\",\"o\",\"1\"]", "invalid length 3, expected struct Handoff with 8 elements"},
        {"5", "invalid type: integer `5`, expected struct Handoff"},
    });
    EXPECT_EQ(text_error<Handoff>(nine.dump()), "trailing characters");
    EXPECT_EQ(text_error<Handoff>(R"({"objective":"a","objective":"a"})"), "duplicate field `objective`");
}

}  // namespace
