// Members left out when empty, tagged unions over a class derived from std::variant,
// 32-bit floats and machine-word counts.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"

namespace {

struct Labelled {
    std::string name;
    std::vector<std::string> labels;
    std::string note;
    bool operator==(const Labelled&) const = default;
};

struct Circle {
    std::uint32_t radius = 0;
    bool operator==(const Circle&) const = default;
};
struct Square {
    std::uint32_t side = 0;
    bool operator==(const Square&) const = default;
};
// A class derived from the variant must come back from the reader as itself, not as its base: the
// tests call round() on the result, which std::variant does not have.
struct Shape : std::variant<Circle, Square> {
    using variant::variant;
    bool round() const { return std::holds_alternative<Circle>(*this); }
};

}  // namespace

namespace quenlatch_protocol::json {

template <>
struct Schema<Labelled> {
    using T = Labelled;
    static constexpr std::string_view name = "Labelled";
    // The two options belong together: omitted_when_empty lets the writer drop the member, and
    // with_default lets the reader accept its absence. With only the first, {"name":"a"} would be
    // written but not read back. name has neither, so it is written even when empty.
    static constexpr auto fields = Fields{
        field("name", &T::name),
        field("labels", &T::labels).with_default().omitted_when_empty(),
        field("note", &T::note).with_default().omitted_when_empty(),
    };
};

template <>
struct Schema<Circle> {
    static constexpr std::string_view name = "Shape::Circle";
    static constexpr std::string_view tag = "circle";
    static constexpr auto fields = Fields{field("radius", &Circle::radius)};
};
template <>
struct Schema<Square> {
    static constexpr std::string_view name = "Shape::Square";
    static constexpr std::string_view tag = "square";
    static constexpr auto fields = Fields{field("side", &Square::side)};
};
// Here the fields of the alternative stand beside the tag in one object, as in
// {"kind":"square","side":4}, with no member around them.
template <>
struct TaggedUnion<Shape> {
    static constexpr std::string_view tag_field = "kind";
    static constexpr std::string_view name = "Shape";
};

}  // namespace quenlatch_protocol::json

namespace {

namespace json = quenlatch_protocol::json;

TEST(JsonExtensions, EmptyMembersAreLeftOutAndReadBackEmpty) {
    EXPECT_EQ(json::to_compact(Labelled{"a", {}, ""}), R"({"name":"a"})");
    EXPECT_EQ(json::to_indented(Labelled{"a", {}, ""}), "{\n  \"name\": \"a\"\n}");
    EXPECT_EQ(json::dump(json::to_value(Labelled{"a", {}, ""})), R"({"name":"a"})");
    EXPECT_EQ(json::to_compact(Labelled{"a", {"x"}, "n"}), R"({"name":"a","labels":["x"],"note":"n"})");
    // The second record holds an empty string inside labels. The list itself is not empty, so it
    // is written whole and the empty element must survive the round trip.
    for (const auto& record : {Labelled{"a", {}, ""}, Labelled{"a", {"x", ""}, "n"}}) {
        EXPECT_EQ(json::from_text<Labelled>(json::to_compact(record)).value(), record);
        EXPECT_EQ(json::from_value<Labelled>(json::to_value(record)).value(), record);
    }
    // An empty list that is written out is accepted as well and equals one left out.
    EXPECT_EQ(json::from_text<Labelled>(R"({"name":"a","labels":[]})").value(), (Labelled{"a", {}, ""}));
}

TEST(JsonExtensions, TaggedUnionsMayDeriveFromTheirVariant) {
    const Shape square = Square{4};
    EXPECT_EQ(json::to_compact(square), R"({"kind":"square","side":4})");
    // The tag comes last, so side has been passed before the reader knows which alternative it
    // belongs to.
    EXPECT_EQ(json::from_text<Shape>(R"({"side":4,"kind":"square"})").value(), square);
    // In the array form the tag comes first and the field values follow in their declared order,
    // so this is Circle{2}.
    EXPECT_TRUE(json::from_text<Shape>(R"(["circle",2])").value().round());
    EXPECT_EQ(json::from_text<std::vector<Shape>>(R"([{"kind":"circle","radius":1}])").value(),
              std::vector<Shape>{Circle{1}});
    // The first kind is refused at its closing quote, column 16, before the second is read. In the
    // next check the first kind is good, so the repetition is reported at the end of the second
    // key, column 23.
    EXPECT_EQ(json::from_text<Shape>(R"({"kind":"Circle","kind":"circle"})").error().message(),
              "unknown variant `Circle`, expected `circle` or `square` at line 1 column 16");
    EXPECT_EQ(json::from_text<Shape>(R"({"kind":"circle","kind":"circle"})").error().message(),
              "duplicate field `kind` at line 1 column 23");
}

}  // namespace

namespace {

struct Scores {
    float cosine = 0;
    std::uint64_t rank = 0;
    bool operator==(const Scores&) const = default;
};

}  // namespace

namespace quenlatch_protocol::json {

template <>
struct Schema<Scores> {
    static constexpr std::string_view name = "Scores";
    // usize_as_number makes rank a plain JSON number and has messages call its type usize, though
    // the member is a std::uint64_t.
    static constexpr auto fields = Fields{
        field("cosine", &Scores::cosine),
        field<usize_as_number>("rank", &Scores::rank),
    };
};

}  // namespace quenlatch_protocol::json

namespace {

TEST(JsonExtensions, FloatsKeepTheirShortestDigitsAndWidenInValues) {
    const Scores scores{0.1f, 2};
    EXPECT_EQ(json::to_compact(scores), R"({"cosine":0.1,"rank":2})");
    // The value form holds a double, and 0.1f widened to double is 0.10000000149011612. The text
    // form prints the shortest digits that still identify the float.
    EXPECT_EQ(json::dump(json::to_value(scores)), R"({"cosine":0.10000000149011612,"rank":2})");
    // Both spellings of the number round to the same float, so either text gives back the original
    // record.
    for (const auto& text : {json::to_compact(scores), json::dump(json::to_value(scores))})
        EXPECT_EQ(json::from_text<Scores>(text).value(), scores) << text;
    // A number without a fraction is accepted for a float member, including a negative one.
    EXPECT_EQ(json::from_text<Scores>(R"({"cosine":1,"rank":0})").value().cosine, 1.0f);
    EXPECT_EQ(json::from_text<Scores>(R"({"cosine":-3,"rank":0})").value().cosine, -3.0f);
    // Beyond the largest float it becomes infinite, which is written as null.
    const Scores huge = json::from_text<Scores>(R"({"cosine":1e300,"rank":0})").value();
    EXPECT_TRUE(std::isinf(huge.cosine));
    EXPECT_EQ(json::to_compact(huge), R"({"cosine":null,"rank":0})");
    // This decimal is slightly above FLT_MAX but nearer to it than to the next step up, so it
    // rounds to FLT_MAX and not to infinity.
    EXPECT_EQ(json::from_text<Scores>(R"({"cosine":3.4028235e38,"rank":0})").value().cosine, FLT_MAX);
    EXPECT_EQ(json::from_text<Scores>(R"({"cosine":"1","rank":0})").error().message(),
              "invalid type: string \"1\", expected f32 at line 1 column 13");
}

TEST(JsonExtensions, MachineWordCountsAreNamedUsize) {
    EXPECT_EQ(json::from_text<Scores>(R"({"cosine":0,"rank":"1"})").error().message(),
              "invalid type: string \"1\", expected usize at line 1 column 22");
    EXPECT_EQ(json::from_text<Scores>(R"({"cosine":0,"rank":-1})").error().message(),
              "invalid value: integer `-1`, expected usize at line 1 column 21");
    // The largest 64-bit count must be read as an integer: a double cannot hold it exactly.
    EXPECT_EQ(json::from_text<Scores>(R"({"cosine":0,"rank":18446744073709551615})").value().rank, UINT64_MAX);
}

}  // namespace

namespace {

// Long strings are scanned eight bytes at a time: a character that needs care
// must be found wherever it stands.
TEST(JsonExtensions, LongStringsAreEscapedAndReadWhereverTheSpecialCharacterStands) {
    // The list sits on the edges of the rule: 0x1f is the last control character and is escaped,
    // the space right after it is not, and neither is 0x7f. The two-byte and three-byte UTF-8
    // sequences must pass through unchanged.
    const std::pair<std::string, std::string> specials[] = {
        {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\x1f", "\\u001f"}, {"\xc3\xa9", "\xc3\xa9"}, {"\x7f", "\x7f"},
        {" ", " "}, {"\x01", "\\u0001"}, {"\xef\xbf\xbf", "\xef\xbf\xbf"},
    };
    // Twenty-four filler bytes span three steps of eight, so the special character meets each
    // offset within a step, and also the very start and the very end of the string.
    for (std::size_t at = 0; at <= 24; ++at) {
        for (const auto& [raw, escaped] : specials) {
            const std::string text = std::string(at, 'a') + raw + std::string(24 - at, 'b');
            const std::string expected = "\"" + std::string(at, 'a') + escaped + std::string(24 - at, 'b') + "\"";
            EXPECT_EQ(json::to_compact(text), expected) << at;
            EXPECT_EQ(json::from_text<std::string>(expected).value(), text) << at;
            // The same text as a member name, in both layouts.
            const std::map<std::string, int> named{{text, 1}};
            EXPECT_EQ(json::to_compact(named), "{" + expected + ":1}") << at;
            EXPECT_EQ(json::to_indented(named), "{\n  " + expected + ": 1\n}") << at;
            EXPECT_EQ((json::from_text<std::map<std::string, int>>("{" + expected + ":1}").value()), named) << at;
        }
        // The byte 0xc3 opens a two-byte sequence, but a 'b' follows it, or the closing quote when
        // at is 24. It is invalid UTF-8 at each position.
        const std::string broken = "\"" + std::string(at, 'a') + "\xc3" + std::string(24 - at, 'b') + "\"";
        EXPECT_FALSE(json::from_text<std::string>(broken).has_value()) << at;
        // With no closing quote, the scan must stop at the end of the input, also when fewer than
        // eight bytes are left. At 0 the input is a single quote character.
        const std::string unclosed = "\"" + std::string(at, 'a');
        EXPECT_FALSE(json::from_text<std::string>(unclosed).has_value()) << at;
    }
    // A long name with nothing to escape, written in the indented layout, must come out whole.
    const std::map<std::string, int> long_name{{std::string(200, 'n'), 1}};
    EXPECT_EQ(json::to_indented(long_name), "{\n  \"" + std::string(200, 'n') + "\": 1\n}");
}

}  // namespace
