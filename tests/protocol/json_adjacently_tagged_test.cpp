// Adjacently tagged unions: {"kind": name, "body": payload} with unit, newtype
// and struct alternatives, read from text, parsed values and buffered content.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"
#include "record_checks.hpp"

namespace {

// With no members, any two Stop values compare equal, so comparing two unions that both hold Stop
// comes down to which alternative is held.
struct Stop {
    bool operator==(const Stop&) const = default;
};
struct Say {
    std::string value;
    bool operator==(const Say&) const = default;
};
// The default of y is stated twice, here and in defaults_to of the Schema below. The tests expect
// 7 for a body that leaves y out, so the two places and the tests have to change together.
struct SignalStep {
    std::uint32_t x = 0;
    std::uint32_t y = 7;
    bool operator==(const SignalStep&) const = default;
};
// Deriving gives the union a type of its own on which AdjacentlyTagged can be specialised. The
// inherited constructors let Stop{}, Say{...} or SignalStep{...} convert directly to Signal. The
// order of the alternatives is also the order of the names in "expected one of `stop`, `say`,
// `step`".
struct Signal : std::variant<Stop, Say, SignalStep> {
    using variant::variant;
};

// A record holding the union, so that it can be met inside buffered content.
struct Envelope {
    Signal signal;
    bool operator==(const Envelope&) const = default;
};

}  // namespace

namespace quenlatch_protocol::json {

// A unit alternative has a tag but no content: it is written without body, and reads back with
// body missing or null. Even an empty object as body is refused.
template <>
struct Schema<Stop> {
    static constexpr std::string_view name = "Signal::Stop";
    static constexpr std::string_view tag = "stop";
    static constexpr bool unit = true;
};
// A newtype puts the bare string in body, with no member name around it: Say{"hi"} becomes
// "body":"hi".
template <>
struct Schema<Say> {
    static constexpr std::string_view name = "Signal::Say";
    static constexpr std::string_view tag = "say";
    static constexpr auto payload = newtype(&Say::value);
};
template <>
struct Schema<SignalStep> {
    // This name appears only in messages, as in "expected struct variant Signal::Step". What
    // stands in the JSON is the tag "step".
    static constexpr std::string_view name = "Signal::Step";
    static constexpr std::string_view tag = "step";
    // x is required and y is not: the body {} is refused with "missing field `x`", while {"x":3}
    // gives {3, 7}.
    static constexpr auto fields = Fields{
        field("x", &SignalStep::x),
        field("y", &SignalStep::y).defaults_to([] { return std::uint32_t{7}; }),
    };
};
template <>
struct AdjacentlyTagged<Signal> {
    static constexpr std::string_view tag_field = "kind";
    static constexpr std::string_view content_field = "body";
    static constexpr std::string_view name = "Signal";
};
template <>
struct Schema<Envelope> {
    static constexpr std::string_view name = "Envelope";
    static constexpr auto fields = Fields{field("signal", &Envelope::signal)};
};

}  // namespace quenlatch_protocol::json

namespace {

namespace json = quenlatch_protocol::json;
using record_checks::buffered_error;
using record_checks::expect_refusals;
using record_checks::from_buffered;
using record_checks::text_error;
using record_checks::value_error;

TEST(AdjacentlyTagged, WritesTagThenContentAndNoContentForUnit) {
    const std::pair<Signal, std::string> cases[] = {
        {Stop{}, R"({"kind":"stop"})"},
        {Say{"hi"}, R"({"kind":"say","body":"hi"})"},
        {SignalStep{1, 2}, R"({"kind":"step","body":{"x":1,"y":2}})"},
    };
    // Each case is checked as exact compact text, then read back from four sources: that text, the
    // value form, buffered content and the indented text.
    for (const auto& [signal, text] : cases) {
        EXPECT_EQ(json::to_compact(signal), text);
        EXPECT_EQ(json::from_text<Signal>(text).value(), signal) << text;
        EXPECT_EQ(json::from_value<Signal>(json::to_value(signal)).value(), signal) << text;
        EXPECT_EQ(from_buffered<Signal>(text).value(), signal) << text;
        EXPECT_EQ(json::from_text<Signal>(json::to_indented(signal)).value(), signal) << text;
    }
    // The value form sorts: content before tag.
    EXPECT_EQ(json::dump(json::to_value(Signal{Say{"hi"}})), R"({"body":"hi","kind":"say"})");
    // The indented form of a unit alternative also has no body line and no trailing comma after
    // the tag.
    EXPECT_EQ(json::to_indented(Signal{Stop{}}), "{\n  \"kind\": \"stop\"\n}");
    EXPECT_EQ(json::to_indented(Signal{SignalStep{1, 2}}),
              "{\n  \"kind\": \"step\",\n  \"body\": {\n    \"x\": 1,\n    \"y\": 2\n  }\n}");
}

TEST(AdjacentlyTagged, AcceptsEitherOrderTheArrayFormAndTheObjectTag) {
    // Among the cases, unknown members are skipped both beside the tag and inside the body, and a
    // "kind" nested in a skipped member is not taken for the tag. The array form is always tag,
    // then content, and needs the null for stop.
    const std::pair<std::string, Signal> cases[] = {
        {R"({"body":{"x":3},"kind":"step"})", SignalStep{3, 7}},
        {R"({"other":[1,{"kind":2}],"kind":{"step":null},"body":{"y":1,"x":3,"z":null}})", SignalStep{3, 1}},
        {R"({"kind":"stop","body":null})", Stop{}},
        {R"({"body":null,"kind":"stop"})", Stop{}},
        {R"(["say","x"])", Say{"x"}},
        {R"(["stop",null])", Stop{}},
        {R"(["step",{"x":4}])", SignalStep{4, 7}},
    };
    for (const auto& [text, signal] : cases) {
        EXPECT_EQ(json::from_text<Signal>(text).value(), signal) << text;
        // nlohmann's object sorts its members by name, so here body comes before kind whatever
        // order the text had.
        EXPECT_EQ(json::from_value<Signal>(nlohmann::json::parse(text)).value(), signal) << text;
        EXPECT_EQ(from_buffered<Signal>(text).value(), signal) << text;
    }
}

TEST(AdjacentlyTagged, RefusesWithTheSharedTexts) {
    // The tag is judged before the content is missed: ["walk"] is reported as an unknown variant,
    // though it is also one element short, while ["stop"] has a good tag and is reported as length
    // 1. In an object, stop may go without body but say and step may not.
    expect_refusals<Signal>({
        {"1", "invalid type: integer `1`, expected adjacently tagged enum Signal"},
        {"{}", "missing field `kind`"},
        {R"({"body":"x"})", "missing field `kind`"},
        {R"({"kind":"say"})", "missing field `body`"},
        {R"({"kind":"step"})", "missing field `body`"},
        {R"({"kind":"walk","body":1})", "unknown variant `walk`, expected one of `stop`, `say`, `step`"},
        {R"({"kind":"stop","body":{}})", "invalid type: map, expected unit variant Signal::Stop"},
        {R"({"kind":"say","body":5})", "invalid type: integer `5`, expected a string"},
        {R"({"kind":"step","body":[1,2]})", "invalid type: sequence, expected struct variant Signal::Step"},
        {R"({"kind":"step","body":{}})", "missing field `x`"},
        {"[]", "invalid length 0, expected adjacently tagged enum Signal"},
        {R"(["stop"])", "invalid length 1, expected adjacently tagged enum Signal"},
        {R"(["walk"])", "unknown variant `walk`, expected one of `stop`, `say`, `step`"},
        {R"([{"stop":null},null])", "invalid type: map, expected variant identifier"},
    });
    // A parsed value holds each member once: repetitions are refused only in text.
    EXPECT_EQ(text_error<Signal>(R"({"kind":"stop","kind":"stop"})"), "duplicate field `kind`");
    // The unknown member between the two bodies does not hide the repetition.
    EXPECT_EQ(text_error<Signal>(R"({"kind":"say","body":"a","x":1,"body":"b"})"), "duplicate field `body`");
    EXPECT_EQ(value_error<Signal>(R"({"kind":"say","body":"a","x":1,"body":"b"})"), "<accepted>");
    // Both bodies come before the tag, so the repetition has to be noticed while the first one is
    // still held unread.
    EXPECT_EQ(text_error<Signal>(R"({"body":1,"body":2,"kind":"say"})"), "duplicate field `body`");

    // The tag as an object: text reads it as it comes, values judge its shape.
    EXPECT_EQ(text_error<Signal>(R"({"kind":{},"body":1})"), "expected value");
    EXPECT_EQ(value_error<Signal>(R"({"kind":{},"body":1})"), "invalid value: map, expected map with a single key");
    // Text takes the first key, walk, and refuses it before it meets x. The value form knows the
    // number of members beforehand and refuses the shape first.
    EXPECT_EQ(text_error<Signal>(R"({"kind":{"walk":null,"x":1}})"),
              "unknown variant `walk`, expected one of `stop`, `say`, `step`");
    EXPECT_EQ(value_error<Signal>(R"({"kind":{"walk":null,"x":1}})"),
              "invalid value: map, expected map with a single key");
    // Written as an object, the tag may carry only null, so 1 is refused although stop is a known
    // name.
    EXPECT_EQ(text_error<Signal>(R"({"kind":{"stop":1}})"), "invalid type: integer `1`, expected unit");
    EXPECT_EQ(text_error<Signal>(R"({"kind":5})"), "expected value");
    EXPECT_EQ(value_error<Signal>(R"({"kind":5})"), "invalid type: integer `5`, expected string or map");
}

TEST(AdjacentlyTagged, ReportsProblemsInMemberOrderWithHeldContentAfterItsTag) {
    // Content first: the tag is judged before the held content, the content
    // before anything after the tag.
    EXPECT_EQ(text_error<Signal>(R"({"body":5,"kind":"walk"})"),
              "unknown variant `walk`, expected one of `stop`, `say`, `step`");
    // The held 5 is checked as soon as the first kind names say, so the second kind is never
    // reached.
    EXPECT_EQ(text_error<Signal>(R"({"body":5,"kind":"say","kind":"say"})"),
              "invalid type: integer `5`, expected a string");
    // The second body is met before any tag, so the duplicate wins over the unknown variant walk.
    EXPECT_EQ(text_error<Signal>(R"({"body":5,"body":"x","kind":"walk"})"), "duplicate field `body`");
    // Tag first: the content is read where it stands.
    EXPECT_EQ(text_error<Signal>(R"({"kind":"say","body":5,"body":"x"})"),
              "invalid type: integer `5`, expected a string");
}

// The same three elements get three wordings. Text reads the two it needs and stumbles on what
// follows, so it has no count to give; the other two sources report the length 3.
TEST(AdjacentlyTagged, SurplusArrayElementsAreWordedBySource) {
    const std::string text = R"(["say","x",1])";
    EXPECT_EQ(text_error<Signal>(text), "trailing characters");
    EXPECT_EQ(value_error<Signal>(text), "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(buffered_error<Signal>(text), "invalid length 3, expected 2 elements in sequence");
    // Inside Envelope the union gives the same message as when it is read from buffered content on
    // its own, and the line below accepts the content-first order there too.
    EXPECT_EQ(buffered_error<Envelope>(R"({"signal":["say","x",1]})"), "invalid length 3, expected 2 elements in sequence");
    EXPECT_EQ(buffered_error<Envelope>(R"({"signal":{"body":"x","kind":"say"}})"), "<accepted>");
}

}  // namespace
