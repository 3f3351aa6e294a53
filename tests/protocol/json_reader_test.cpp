/*
 * Checks how the JSON reader turns text and already parsed values into records, enums and tagged
 * unions, and the exact message of each refusal. Two helpers reduce a read to a string, either the
 * message or "<accepted>", so that tables of input and expected text can be compared row by row.
 * Messages from text end in a line and column, while those from parsed values have no position and
 * sometimes other wording. The later tests cover bare syntax, the nesting limit, exact numbers and
 * unions whose tag may come after their fields.
 */
#include <gtest/gtest.h>

#include "protocol/json/codec.hpp"
#include "protocol/json/value_bridge.hpp"
#include "test_records.hpp"

namespace {

namespace json = quenlatch_protocol::json;
using test_records::Delete;
using test_records::Item;
using test_records::Mode;
using test_records::Pin;
using test_records::Step;
using test_records::Write;

// Reads text as T and returns the message of the refusal. The kind check is a non-fatal EXPECT, so
// a wrong kind is recorded as a failure and the message still comes back for comparison. Success
// gives "<accepted>", which matches no real message.
template <class T>
std::string error_of(std::string_view text) {
    auto result = json::from_text<T>(text);
    if (result) return "<accepted>";
    EXPECT_EQ(result.error().kind(), quenlatch_protocol::ErrorKind::Internal);
    return result.error().message();
}

// The counterpart for parsed values. It compares the message alone and does not look at the error
// kind.
template <class T>
std::string value_error_of(const nlohmann::json& value) {
    auto result = json::from_value<T>(value);
    return result ? "<accepted>" : result.error().message();
}

// note, tags and payload are left out, and the text is still accepted. The length is a string of
// digits, not a number, which a later test relies on when it swaps in a number.
constexpr std::string_view kMinimalItem = R"({"path":"a","length":"7","mode":1,"commit_mode":"check_touched","pin":null})";

TEST(JsonReader, RoundTripsThroughEveryForm) {
    Item item;
    // The path mixes a two-byte character, a quote, a backslash and a newline, so both escaping
    // and plain UTF-8 must survive the round trip.
    item.path = "d/\xc3\xa9\"\\\n";
    // The largest values show that neither integer is narrowed or passed through a double on the
    // way.
    item.length = UINT64_MAX;
    item.mode = UINT32_MAX;
    item.commit_mode = Mode::ExactHead;
    item.note = "note";
    item.pin = Pin{"n1", 3};
    // An empty string inside the list must not be lost, and the payload bytes 0 and 255 must
    // survive being carried as text.
    item.tags = {"a", ""};
    item.payload = {0, 255, 7};
    EXPECT_EQ(json::from_text<Item>(json::to_compact(item)).value(), item);
    EXPECT_EQ(json::from_text<Item>(json::to_indented(item)).value(), item);
    EXPECT_EQ(json::from_value<Item>(json::to_value(item)).value(), item);
}

TEST(JsonReader, AcceptsObjectsInAnyOrderWithUnknownMembersAndDefaults) {
    // The text has spaces around the object, a nested unknown member to skip, the object spelling
    // of an enum, and a length with a plus sign and leading zeros: "+007" is 7.
    const auto item = json::from_text<Item>(
                          R"( {"pin":null,"unknown":{"deep":[1,2,{"x":null}]},"commit_mode":{"exact_head":null},)"
                          R"("mode":0,"length":"+007","path":"p"} )")
                          .value();
    EXPECT_EQ(item.path, "p");
    EXPECT_EQ(item.length, 7u);
    EXPECT_EQ(item.commit_mode, Mode::ExactHead);
    EXPECT_FALSE(item.note.has_value());
    EXPECT_FALSE(item.pin.has_value());
    EXPECT_TRUE(item.tags.empty());
    EXPECT_TRUE(item.payload.empty());
}

TEST(JsonReader, ArrayFormMayStopOnlyBeforeDefaultedMembers) {
    // Six of the eight elements are given. The two left out, tags and payload, have defaults and
    // come back empty.
    const auto item = json::from_text<Item>(R"(["p","1",2,"exact_head",null,null])").value();
    EXPECT_EQ(item.path, "p");
    EXPECT_EQ(item.mode, 2u);
    EXPECT_TRUE(item.tags.empty());
    // The nested record may be an array too: ["x","0"] is Pin{"x", 0}. "AA==" is Base64 for a
    // single zero byte.
    const auto full = json::from_text<Item>(R"(["p","1",2,"exact_head","n",["x","0"],["t"],"AA=="])").value();
    EXPECT_EQ(full.pin, std::optional<Pin>(Pin{"x", 0}));
    EXPECT_EQ(full.payload, quenlatch_protocol::Bytes{0});

    // Four elements end too early. The position, column 23, is the closing quote of the last
    // element that was read.
    EXPECT_EQ(error_of<Item>(R"(["p","1",2,"exact_head"])"),
              "invalid length 4, expected struct Item with 8 elements at line 1 column 23");
    // The ninth element is one too many, and column 41 is where it stands. A parsed value reports
    // its length instead, as the next check shows.
    EXPECT_EQ(error_of<Item>(R"(["p","1",2,"exact_head",null,null,[],"",1])"), "trailing characters at line 1 column 41");
    EXPECT_EQ(value_error_of<Item>(nlohmann::json::parse(R"(["p","1",2,"exact_head",null,null,[],"",1])")),
              "invalid length 9, expected fewer elements in array");
    EXPECT_EQ(error_of<Pin>("[]"), "invalid length 0, expected struct Pin with 2 elements at line 1 column 1");
}

TEST(JsonReader, RefusesWithTheSharedTexts) {
    // Columns count from 1. A scalar that is refused is placed at its last character, so "-1" ends
    // at column 25; a repeated name at the end of its key; a missing field at the closing brace. A
    // container of the wrong type is placed one character before it opens: for "tags":{} column 82
    // is the colon. The number 420.0 is refused for mode although its value is whole.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"path":"a","length":7})", "invalid type: integer `7`, expected a string at line 1 column 22"},
        {R"({"path":"a","length":"-1"})", "invalid digit found in string at line 1 column 25"},
        {R"({"path":"a","length":""})", "cannot parse integer from empty string at line 1 column 23"},
        {R"({"path":"a","length":"+"})", "invalid digit found in string at line 1 column 24"},
        {R"({"path":"a","length":" 7"})", "invalid digit found in string at line 1 column 25"},
        {R"({"path":"a","length":"18446744073709551616"})",
         "number too large to fit in target type at line 1 column 43"},
        {R"({"path":"a","path":"b"})", "duplicate field `path` at line 1 column 18"},
        {R"({"path":"a"})", "missing field `length` at line 1 column 12"},
        {R"({"path":null})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"path":"a","length":"1","mode":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 42"},
        {R"({"path":"a","length":"1","mode":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 34"},
        {R"({"path":"a","length":"1","mode":420.0})",
         "invalid type: floating point `420.0`, expected u32 at line 1 column 37"},
        {R"({"path":"a","length":"1","mode":"420"})", "invalid type: string \"420\", expected u32 at line 1 column 37"},
        {R"({"path":"a","length":"1","mode":1,"commit_mode":"Exact_Head"})",
         "unknown variant `Exact_Head`, expected `check_touched` or `exact_head` at line 1 column 60"},
        {R"({"path":"a","length":"1","mode":1,"commit_mode":null})", "expected value at line 1 column 49"},
        {R"({"path":"a","length":"1","mode":1,"commit_mode":{"exact_head":1}})",
         "invalid type: integer `1`, expected unit at line 1 column 63"},
        {R"({"path":"a","mode":1,"commit_mode":"check_touched"})", "missing field `length` at line 1 column 51"},
        {R"({"path":"a","length":"1","mode":1,"commit_mode":"check_touched","pin":[]})",
         "invalid length 0, expected struct Pin with 2 elements at line 1 column 71"},
        {R"({"path":"a","length":"1","mode":1,"commit_mode":"check_touched","pin":null,"tags":null})",
         "invalid type: null, expected a sequence at line 1 column 86"},
        {R"({"path":"a","length":"1","mode":1,"commit_mode":"check_touched","pin":null,"payload":"AA"})",
         "Invalid padding at line 1 column 89"},
        {R"({"path":"a","length":"1","mode":1,"commit_mode":"check_touched","pin":null,"tags":{}})",
         "invalid type: map, expected a sequence at line 1 column 82"},
        {"5", "invalid type: integer `5`, expected struct Item at line 1 column 1"},
        {"\"x\"", "invalid type: string \"x\", expected struct Item at line 1 column 3"},
        {"true", "invalid type: boolean `true`, expected struct Item at line 1 column 4"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of<Item>(text), message) << text;
    // A good document must pass, or the table above could succeed with a reader that refuses
    // everything.
    EXPECT_EQ(error_of<Item>(std::string(kMinimalItem)), "<accepted>");
}

TEST(JsonReader, SyntaxErrorsCarryTheirPosition) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n ", "EOF while parsing a value at line 2 column 1"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"{}\n", "<ok>"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[01]", "invalid number at line 1 column 3"},
        {"[1.]", "invalid number at line 1 column 4"},
        {"[-]", "invalid number at line 1 column 3"},
        {"[1e999]", "number out of range at line 1 column 2"},
        {"[tru]", "expected ident at line 1 column 5"},
        {"[\"a", "EOF while parsing a string at line 1 column 3"},
        {"[\"a\x01\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
        {"[\"\\x\"]", "invalid escape at line 1 column 4"},
        {"[\"\\ud800\"]", "unexpected end of hex escape at line 1 column 9"},
        {"[\"\\udc00\"]", "lone leading surrogate in hex escape at line 1 column 8"},
        {"[\"\xff\"]", "invalid unicode code point at line 1 column 3"},
        {"[\n1,\n", "EOF while parsing a list at line 3 column 0"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"?", "expected value at line 1 column 1"},
    };
    for (const auto& [text, message] : cases) {
        // "<ok>" stands for success, so the row with a trailing newline is checked for acceptance
        // in the same loop.
        auto parsed = json::parse_value(text);
        EXPECT_EQ(parsed ? "<ok>" : parsed.error().message(), message) << text;
    }
}

TEST(JsonReader, NestingStopsAtTheLimit) {
    // Builds arrays one inside another: depth 3 gives [[[]]].
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(json::parse_value(nested(127)).has_value());
    // The refusal comes at the 128th opening bracket, column 128, before any bracket has closed,
    // so the depth is limited on the way in.
    EXPECT_EQ(json::parse_value(nested(128)).error().message(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, KeepsNumbersExact) {
    // The third number is one above the largest unsigned 64-bit value, so it can only be kept as a
    // float. -0 becomes a float too, since an integer has no negative zero, and 1.0 stays one
    // although it is whole.
    const auto value = json::parse_value(R"([18446744073709551615,-9223372036854775808,18446744073709551616,-0,1.0])").value();
    EXPECT_TRUE(value[0].is_number_unsigned());
    EXPECT_EQ(value[0].get<std::uint64_t>(), UINT64_MAX);
    EXPECT_EQ(value[1].get<std::int64_t>(), INT64_MIN);
    EXPECT_TRUE(value[2].is_number_float());
    EXPECT_TRUE(value[3].is_number_float());
    EXPECT_TRUE(value[4].is_number_float());
    EXPECT_EQ(json::from_text<std::uint64_t>("18446744073709551615").value(), UINT64_MAX);
    // -129 is one below the smallest std::int8_t, and it is refused, not wrapped.
    EXPECT_EQ(json::from_text<std::int8_t>("-129").error().message(), "invalid value: integer `-129`, expected i8 at line 1 column 4");
    EXPECT_EQ(json::from_text<double>("7").value(), 7.0);
    EXPECT_EQ(json::from_text<std::string>(R"("\u00e9\ud83d\ude00\/")").value(), "\xc3\xa9\xf0\x9f\x98\x80/");
}

TEST(JsonReader, ParsedValuesCarryNoPositionAndKeepTheLastDuplicate) {
    auto value = nlohmann::json::parse(kMinimalItem);
    // Replaces the string "7" with the number 7, which a string-coded length must refuse here just
    // as it does in text.
    value["length"] = 7;
    EXPECT_EQ(value_error_of<Item>(value), "invalid type: integer `7`, expected a string");
    EXPECT_EQ(value_error_of<Mode>(nullptr), "invalid type: null, expected string or map");
    EXPECT_EQ(value_error_of<Mode>(nlohmann::json::object()), "invalid value: map, expected map with a single key");
    // nlohmann turns a braced pair whose first item is a string into an object, so this is
    // {"exact_head":null}.
    EXPECT_EQ(json::from_value<Mode>(nlohmann::json{{"exact_head", nullptr}}).value(), Mode::ExactHead);
    // The parser has already dropped the first version, so the reader sees only "2" and has no
    // duplicate to refuse. The same text read directly is refused at the second key.
    const auto repeated = nlohmann::json::parse(R"({"node_id":"a","version":"1","version":"2"})");
    EXPECT_EQ(json::from_value<Pin>(repeated).value().version, 2u);
    EXPECT_EQ(error_of<Pin>(R"({"node_id":"a","version":"1","version":"2"})"),
              "duplicate field `version` at line 1 column 38");
}

TEST(JsonReader, TaggedUnionsReadTheirPayloadAsBufferedContent) {
    const Step write = Write{"a", {1, 2}, 420};
    EXPECT_EQ(json::to_compact(write), R"({"op":"write","path":"a","bytes":"AQI=","mode":420})");
    // With op last, path and bytes have to be held until the tag says which alternative they
    // belong to.
    EXPECT_EQ(json::from_text<Step>(R"({"path":"a","bytes":"AQI=","op":"write"})").value(), write);
    // The array form may stop before recursive, which then reads as false.
    EXPECT_EQ(json::from_text<Step>(R"(["delete","a"])").value(), Step(Delete{"a", false}));
    const std::vector<Step> steps = {Delete{"x", true}};
    EXPECT_EQ(json::from_text<std::vector<Step>>(R"([{"op":"delete","path":"x","recursive":true}])").value(), steps);

    // A wrong tag is refused at once, at column 13, before the bad path is looked at. A bad field
    // is found only after the whole object has been collected: the null mode stands at columns 33
    // to 36 but is reported at the closing brace, column 48. Array lengths leave out the tag, so
    // ["delete"] has length 0 and ["delete","a",true,1] has length 3.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"op":"Write","path":1})", "unknown variant `Write`, expected `write` or `delete` at line 1 column 13"},
        {R"({"path":"a"})", "missing field `op` at line 1 column 12"},
        {R"({"op":4,"path":"a"})", "invalid type: integer `4`, expected variant identifier at line 1 column 7"},
        {R"({"op":"delete","path":"a","op":"delete"})", "duplicate field `op` at line 1 column 30"},
        {R"({"op":"write","path":"a","mode":null,"bytes":""})",
         "invalid type: null, expected u32 at line 1 column 48"},
        {R"({"op":"delete"})", "missing field `path` at line 1 column 15"},
        {R"(["delete"])", "invalid length 0, expected struct variant Step::Delete with 2 elements at line 1 column 10"},
        {R"(["delete","a",true,1])", "invalid length 3, expected 2 elements in sequence at line 1 column 21"},
        {R"([])", "missing field `op` at line 1 column 2"},
        {"null", "invalid type: null, expected internally tagged enum Step at line 1 column 4"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of<Step>(text), message) << text;
}

}  // namespace
