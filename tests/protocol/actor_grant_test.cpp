/*
 * Pins down the JSON forms of actors, authorities and grants, the named grant profiles, and what
 * intersecting two grants yields. JSON cases go from text to a record and back to exact text,
 * while refusals and round trips are handed to shared helpers. For the intersection tables, small
 * local builders make the grants and the five right flags are folded into one string, so a row can
 * state its expected outcome in two short texts. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "protocol/json/value_bridge.hpp"
#include "protocol/records/actor.hpp"
#include "protocol/records/grant.hpp"
#include "record_checks.hpp"

namespace {

namespace json = quenlatch_protocol::json;
using quenlatch_protocol::Actor;
using quenlatch_protocol::Authority;
using quenlatch_protocol::ErrorKind;
using quenlatch_protocol::Grant;
using record_checks::expect_refusals;
using record_checks::expect_round_trips;
using record_checks::text_error;

// Members left out of the input read as empty strings and are still written, so the output here is
// longer than the input.
TEST(Actor, WritesAllFourTextsAlways) {
    const Actor only_name = json::from_text<Actor>(R"({"actor":"default-agent"})").value();
    EXPECT_EQ(json::to_compact(only_name), R"({"actor":"default-agent","session":"","task":"","summary":""})");
    // The members arrive out of order and with an unknown `x`, which is skipped whatever its
    // value.
    const Actor reordered =
        json::from_text<Actor>(R"({"summary":"s","x":[null],"task":"t","session":"e","actor":""})").value();
    EXPECT_EQ(json::to_compact(reordered), R"({"actor":"","session":"e","task":"t","summary":"s"})");
    // The generic value sorts its keys, so `summary` comes before `task` here, while the compact
    // form above keeps the record's own order.
    EXPECT_EQ(json::dump(json::to_value(reordered)), R"({"actor":"","session":"e","summary":"s","task":"t"})");
    // An array is read by position. One element is enough, because the other three fall back to
    // empty strings.
    EXPECT_EQ(json::from_text<Actor>(R"(["a"])").value(), (Actor{"a", "", "", ""}));
    // The text mixes a quote, a backslash, a control byte, a two-byte UTF-8 character and a
    // newline, so both escaping and raw UTF-8 must survive.
    expect_round_trips(Actor{"a\"\\\x01\xc3\xa9", "s", "t", "line\nbreak"});
    expect_round_trips(Actor{"", "", "", ""});
}

TEST(Actor, Refusals) {
    // The fallback to an empty string covers absence only: an explicit null is refused even for
    // `session`, which may be left out. `actor` has no fallback, so both an object without it and
    // an empty array fail.
    expect_refusals<Actor>({
        {R"({"session":"s","task":"t","summary":"m"})", "missing field `actor`"},
        {R"({"actor":"a","session":null})", "invalid type: null, expected a string"},
        {R"({"actor":null})", "invalid type: null, expected a string"},
        {R"({"actor":"a","task":1})", "invalid type: integer `1`, expected a string"},
        {"[]", "invalid length 0, expected struct Actor with 4 elements"},
        {"\"a\"", "invalid type: string \"a\", expected struct Actor"},
    });
    EXPECT_EQ(text_error<Actor>(R"({"actor":"a","summary":"x","summary":"x"})"), "duplicate field `summary`");
    EXPECT_EQ(text_error<Actor>(R"(["a","b","c","d","e"])"), "trailing characters");
}

TEST(Authority, NamesAndDisplayNames) {
    const std::tuple<Authority, std::string_view, std::string_view> modes[] = {
        {Authority::Local, "\"local\"", "Local"},
        {Authority::Fenced, "\"fenced\"", "Fenced"},
        {Authority::Remote, "\"remote\"", "Remote"},
    };
    // `text` carries its JSON quotes, so it serves both as expected output and as input.
    for (const auto& [mode, text, display] : modes) {
        EXPECT_EQ(json::to_compact(mode), text);
        EXPECT_EQ(json::from_text<Authority>(text).value(), mode);
        EXPECT_EQ(quenlatch_protocol::display_name(mode), display);
    }
    // A variant may also be spelled as an object with one key, the variant's name, and null as its
    // value. The value 1 in the refusals below fails for that reason.
    EXPECT_EQ(json::from_text<Authority>(R"({"remote":null})").value(), Authority::Remote);
    expect_refusals<Authority>({
        {"\"Local\"", "unknown variant `Local`, expected one of `local`, `fenced`, `remote`"},
        {"\"REMOTE\"", "unknown variant `REMOTE`, expected one of `local`, `fenced`, `remote`"},
        {R"({"remote":1})", "invalid type: integer `1`, expected unit"},
    });
    // Two keys would name two variants, so the object form needs exactly one.
    EXPECT_EQ(record_checks::value_error<Authority>(R"({"remote":null,"local":null})"),
              "invalid value: map, expected map with a single key");
    EXPECT_EQ(text_error<Authority>("{}"), "expected value");
    EXPECT_EQ(quenlatch_protocol::default_actor(), "default-agent");
}

// Rights as initials: R W I Res A.
std::string rights_of(const Grant& g) {
    std::string out;
    // Only the first entry spells out std::pair, since bare braces give nothing to deduce from;
    // the rest convert to its type. The order is fixed because callers compare the whole string.
    for (const auto& [held, initial] : {std::pair{g.read, "R"}, {g.write, "W"}, {g.instruct, "I"}, {g.resolve, "Res"},
                                        {g.admin, "A"}}) {
        if (!held) continue;
        // The space goes in front of every initial but the first, so read, write and resolve give
        // "R W Res" with no blank at either end.
        if (!out.empty()) out += ' ';
        out += initial;
    }
    return out;
}

// For known profile names only, as the result is unwrapped without a check.
Grant profile(std::string_view name) { return Grant::from_profile("p", name).value(); }

// Allows flag and origin combinations that no profile produces. The principal "c" differs from the
// "p" used by `profile`, so a result shows whose principal it kept.
Grant custom(bool read, bool write, bool instruct, bool resolve, bool admin, std::string origin) {
    return {"c", read, write, instruct, resolve, admin, std::move(origin)};
}

TEST(Grant, BuiltInGrantsAndProfiles) {
    EXPECT_EQ(Grant::local_owner(), (Grant{"local-owner", true, true, true, true, true, "local-owner"}));
    // This agent and the "agent" profile below hold the same rights, but their origins differ:
    // "local-agent" here, "grant-profile:agent" there.
    EXPECT_EQ(Grant::agent("default-agent"), (Grant{"default-agent", true, true, false, true, false, "local-agent"}));

    // Aliases share one origin: both "memory" and "memory_only" give "grant-profile:memory". The
    // owner profile takes "local-owner" instead of a "grant-profile:" origin.
    const std::tuple<std::string_view, std::string_view, std::string_view> profiles[] = {
        {"owner", "R W I Res A", "local-owner"},
        {"agent", "R W Res", "grant-profile:agent"},
        {"memory", "R W", "grant-profile:memory"},
        {"memory_only", "R W", "grant-profile:memory"},
        {"readonly", "R", "grant-profile:readonly"},
        {"read_only", "R", "grant-profile:readonly"},
        {"stage-only", "R", "grant-profile:stage-only"},
        {"stage_only", "R", "grant-profile:stage-only"},
    };
    for (const auto& [name, rights, origin] : profiles) {
        const auto grant = Grant::from_profile("someone", name);
        // A fatal check, because the lines after it dereference the result.
        ASSERT_TRUE(grant.has_value()) << name;
        EXPECT_EQ(grant->principal, "someone") << name;
        EXPECT_EQ(rights_of(*grant), rights) << name;
        EXPECT_EQ(grant->origin, origin) << name;
    }
    EXPECT_EQ(Grant::from_profile("", "agent").value().principal, "");
}

TEST(Grant, UnknownProfilesAreInvalid) {
    // Names must match exactly, with no trimming, case folding or swapping of hyphen and
    // underscore: "read_only" is an alias but "read-only" is not. "local-owner" is an origin, not
    // a profile name.
    for (const std::string_view name : {"", "Owner", " owner", "owner ", "read-only", "memory-only", "stage only",
                                        "READONLY", "local-owner"}) {
        const auto grant = Grant::from_profile("p", name);
        ASSERT_FALSE(grant.has_value()) << name;
        EXPECT_EQ(grant.error().kind(), ErrorKind::Invalid);
        // The refused name is quoted unchanged, spaces included, and the list of expected names
        // leaves out the aliases.
        EXPECT_EQ(grant.error().message(), "unknown grant profile '" + std::string(name) +
                                               "' (expected readonly, memory, agent, stage-only, or owner)");
    }
    EXPECT_EQ(Grant::from_profile("p", "").error().to_string(),
              "invalid request: unknown grant profile '' (expected readonly, memory, agent, stage-only, or owner)");
}

TEST(Grant, IntersectNarrowsRightsAndDecidesTheOrigin) {
    // `receiver` is the grant that intersect is called on and `limit` is its argument; the two
    // texts are the expected result.
    struct Case {
        Grant receiver, limit;
        std::string_view rights, origin;
    };
    // A right survives only if both sides hold it. In these rows "local-owner" is the resulting
    // origin only where admin survives; otherwise a limit of that origin gives way to a profile
    // name. A readonly or stage-only receiver keeps its own origin, but near spellings such as
    // "grant-profile:Readonly" get no such treatment and end with the limit's origin or the agent
    // profile's.
    const Case cases[] = {
        {profile("agent"), Grant::owner("local-owner"), "R W Res", "grant-profile:agent"},
        {profile("owner"), Grant::agent("default-agent"), "R W Res", "local-agent"},
        {profile("owner"), Grant::owner("local-owner"), "R W I Res A", "local-owner"},
        {profile("agent"), profile("memory"), "R W", "grant-profile:memory"},
        {profile("memory"), profile("stage-only"), "R", "grant-profile:stage-only"},
        {profile("owner"), profile("readonly"), "R", "grant-profile:readonly"},
        {profile("readonly"), profile("stage-only"), "R", "grant-profile:readonly"},
        {profile("stage-only"), profile("memory"), "R", "grant-profile:stage-only"},
        {custom(true, false, false, true, false, "local-agent"), Grant::owner("o"), "R Res", "grant-profile:readonly"},
        {custom(true, true, true, true, false, "X"), custom(true, true, false, true, false, "local-owner"), "R W Res",
         "grant-profile:agent"},
        {custom(true, true, false, true, true, "X"), Grant::owner("o"), "R W Res A", "local-owner"},
        {custom(true, true, false, false, false, "X"), custom(true, true, false, false, false, "Y"), "R W", "Y"},
        {custom(true, true, false, false, false, "grant-profile:Readonly"), custom(true, true, true, true, true, ""),
         "R W", ""},
        {custom(true, true, false, false, false, "grant-profile:read_only "), Grant::owner("o"), "R W",
         "grant-profile:agent"},
    };
    for (const auto& c : cases) {
        const Grant result = c.receiver.intersect(c.limit);
        EXPECT_EQ(result.principal, c.receiver.principal);
        EXPECT_EQ(rights_of(result), c.rights) << c.receiver.origin << " / " << c.limit.origin;
        EXPECT_EQ(result.origin, c.origin) << c.receiver.origin << " / " << c.limit.origin;
    }

    const Grant agent = Grant::agent("default-agent"), owner = Grant::owner("local-owner");
    // Swapping the sides leaves the rights alone but changes principal and origin, so callers
    // cannot treat intersect as symmetric.
    EXPECT_EQ(agent.intersect(owner), (Grant{"default-agent", true, true, false, true, false, "grant-profile:agent"}));
    EXPECT_EQ(owner.intersect(agent), (Grant{"local-owner", true, true, false, true, false, "local-agent"}));
}

TEST(Grant, IntersectWithItself) {
    // Intersecting a grant with itself keeps its rights but may still rewrite its origin: "X"
    // without write becomes the readonly profile, and "local-owner" without admin becomes the
    // agent profile.
    const std::pair<Grant, std::string_view> cases[] = {
        {Grant::owner("o"), "local-owner"},
        {Grant::agent("a"), "local-agent"},
        {profile("memory"), "grant-profile:memory"},
        {custom(true, false, false, true, false, "X"), "grant-profile:readonly"},
        {custom(true, true, false, true, false, "local-owner"), "grant-profile:agent"},
    };
    for (const auto& [grant, origin] : cases) {
        const Grant result = grant.intersect(grant);
        EXPECT_EQ(rights_of(result), rights_of(grant));
        EXPECT_EQ(result.origin, origin);
    }
}

TEST(Grant, JsonForm) {
    const Grant agent = Grant::agent("default-agent");
    EXPECT_EQ(json::to_compact(agent),
              R"({"principal":"default-agent","read":true,"write":true,"instruct":false,"resolve":true,)"
              R"("admin":false,"origin":"local-agent"})");
    expect_round_trips(agent);
    expect_round_trips(Grant{"", false, false, false, false, false, ""});
    EXPECT_EQ(json::from_text<Grant>(
                  R"({"extra":1,"principal":"p","read":true,"write":false,"instruct":false,"resolve":false,"admin":false,"origin":"o"})")
                  .value(),
              (Grant{"p", true, false, false, false, false, "o"}));
    // Unlike Actor, a grant has no optional members: one missing flag or a six-element array is
    // refused. A wrong type is reported as soon as it is met, so the second row names the string
    // and not the members still missing.
    expect_refusals<Grant>({
        {R"({"principal":"p","read":true,"write":true,"instruct":true,"resolve":true,"origin":"o"})",
         "missing field `admin`"},
        {R"({"principal":"p","read":"true"})", "invalid type: string \"true\", expected a boolean"},
        {R"(["p",true,true,true,true,true])", "invalid length 6, expected struct Grant with 7 elements"},
        {"null", "invalid type: null, expected struct Grant"},
    });
    EXPECT_EQ(text_error<Grant>(R"(["p",true,true,true,true,true,"o",1])"), "trailing characters");
    EXPECT_EQ(text_error<Grant>(R"({"principal":"p","principal":"p"})"), "duplicate field `principal`");
}

}  // namespace
