/*
 * Pins down, character for character, the text the JSON toolkit writes, so a change in escaping,
 * member order, spacing or number format shows up as a failed comparison. A shared sample record
 * is varied by setting its optionals or emptying its containers, then written in compact, indented
 * and value form. The first two follow the order of the record's schema, while the value form goes
 * through nlohmann::json and comes out sorted. Strings, floats and the streaming writer are also
 * checked on their own.
 */
#include <gtest/gtest.h>

#include "protocol/json/codec.hpp"
#include "protocol/json/errors.hpp"
#include "protocol/json/value_bridge.hpp"
#include "test_records.hpp"

namespace {

namespace json = quenlatch_protocol::json;
using test_records::Item;
using test_records::Mode;
using test_records::Pin;

// Leaves note and pin unset, so the caller decides which optionals appear. The length is the
// largest 64-bit value, which shows that it travels as a string and loses no digits.
Item sample_item() {
    Item item;
    item.path = "docs/a.md";
    item.length = UINT64_MAX;
    item.mode = 420;
    item.commit_mode = Mode::ExactHead;
    item.tags = {"x", "y"};
    item.payload = {'a', 'b', 'c'};
    return item;
}

TEST(JsonWriter, EscapesOnlyWhatMustBeEscaped) {
    std::string out;
    // The explicit length copies exactly four characters: quote, backslash, newline and 0x01. They
    // become 2 + 2 + 2 + 6 characters, and the two outer quotes make 14.
    json::append_escaped(out, std::string("\"\\\n\x01", 4));
    EXPECT_EQ(out, R"("\"\\\n\u0001")");
    EXPECT_EQ(out.size(), 14u);  // twelve characters between the quotes

    out.clear();
    json::append_escaped(out, "a/b \x7f \xc3\xa9 \b\t\f\r \x1f");
    EXPECT_EQ(out, "\"a/b \x7f \xc3\xa9 \\b\\t\\f\\r \\u001f\"");
}

TEST(JsonWriter, CompactFormIsExactAndKeepsDeclarationOrder) {
    EXPECT_EQ(json::to_compact(sample_item()),
              R"({"path":"docs/a.md","length":"18446744073709551615","mode":420,"commit_mode":"exact_head",)"
              R"("pin":null,"tags":["x","y"],"payload":"YWJj"})");

    // The reverse of the sample: note now shows up between commit_mode and pin, and the emptied
    // tags and payload are still written, as [] and "".
    Item with_optionals = sample_item();
    with_optionals.note = "n";
    with_optionals.pin = Pin{"id", 0};
    with_optionals.tags.clear();
    with_optionals.payload.clear();
    EXPECT_EQ(json::to_compact(with_optionals),
              R"({"path":"docs/a.md","length":"18446744073709551615","mode":420,"commit_mode":"exact_head",)"
              R"("note":"n","pin":{"node_id":"id","version":"0"},"tags":[],"payload":""})");
}

TEST(JsonWriter, IndentedFormUsesTwoSpacesAndTheGivenLevel) {
    Item item = sample_item();
    item.pin = Pin{"id", 7};
    item.tags.clear();
    EXPECT_EQ(json::to_indented(item),
              "{\n"
              "  \"path\": \"docs/a.md\",\n"
              "  \"length\": \"18446744073709551615\",\n"
              "  \"mode\": 420,\n"
              "  \"commit_mode\": \"exact_head\",\n"
              "  \"pin\": {\n"
              "    \"node_id\": \"id\",\n"
              "    \"version\": \"7\"\n"
              "  },\n"
              "  \"tags\": [],\n"
              "  \"payload\": \"YWJj\"\n"
              "}");
    // The level does not indent the opening brace, which follows whatever the caller has already
    // written. At level 1 members get four spaces and the closing brace two.
    EXPECT_EQ(json::to_indented(Pin{"id", 1}, 1), "{\n    \"node_id\": \"id\",\n    \"version\": \"1\"\n  }");
    // Empty arrays stay on one line at any depth.
    EXPECT_EQ(json::to_indented(std::vector<std::vector<int>>{{}, {1}}), "[\n  [],\n  [\n    1\n  ]\n]");
}

TEST(JsonWriter, ValueFormSortsMembersAtEveryLevel) {
    Item item = sample_item();
    item.pin = Pin{"id", 7};
    // The absent note is missing here too, not null.
    const auto value = json::to_value(item);
    EXPECT_EQ(json::dump(value),
              R"({"commit_mode":"exact_head","length":"18446744073709551615","mode":420,"path":"docs/a.md",)"
              R"("payload":"YWJj","pin":{"node_id":"id","version":"7"},"tags":["x","y"]})");
    EXPECT_EQ(json::dump(nlohmann::json::object()), "{}");
    EXPECT_EQ(json::dump(nlohmann::json{{"b", 1}, {"a", {{"d", true}, {"c", nullptr}}}}, json::Style::Indented),
              "{\n  \"a\": {\n    \"c\": null,\n    \"d\": true\n  },\n  \"b\": 1\n}");
}

TEST(JsonWriter, FloatsAlwaysShowTheirKind) {
    const std::pair<double, const char*> cases[] = {
        {420.0, "420.0"}, {1.5, "1.5"},      {-0.25, "-0.25"},   {0.0, "0.0"},
        {1e21, "1e21"},   {1e-7, "1e-7"},    {0.0001, "0.0001"}, {123456789.125, "123456789.125"},
        {1.5e300, "1.5e300"},
    };
    // A whole number keeps ".0" so that it reads back as a float, and an exponent carries no plus
    // sign.
    for (const auto& [value, text] : cases) EXPECT_EQ(json::format_float(value), text);
    std::string out;
    json::Writer w(out);
    w.begin_array();
    w.float_number(0.5);
    // JSON has no infinity, so null takes its place.
    w.float_number(std::numeric_limits<double>::infinity());
    w.signed_number(-3);
    w.end_array();
    EXPECT_EQ(out, "[0.5,null,-3]");
}

}  // namespace
