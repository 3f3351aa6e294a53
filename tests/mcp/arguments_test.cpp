// The tools' request records: the published schemas and the reader of a
// call's arguments.

#include <gtest/gtest.h>

#include "mcp/tools/local_mcp.hpp"
#include "mcp/tools/memory_text.hpp"

namespace olto_drive::mcp {
namespace {

// Finds tools by name in the catalogue and tests both uses of their request records: the JSON
// schema built from a record, and the reader that checks a call's arguments against it. Both start
// from the `record` pointer of the same catalogue entry, so schema and reader are tested on the
// same fields. The last test stands apart and covers the text functions for memory facts and their
// index. An unknown name throws, so a renamed tool fails its test with an exception.
const ToolSpec& tool(std::string_view name) {
    for (const ToolSpec& spec : tool_catalogue())
        if (spec.name == name) return spec;
    throw std::runtime_error("no tool");
}

// Folds the reader's outcome into one string, empty for accepted, so that one table column can
// hold both outcomes. The record is dereferenced, so the tool must have one, and the arguments
// must be valid JSON because parse throws otherwise.
std::string reason(std::string_view tool_name, const char* arguments) {
    const auto read = read_arguments(*tool(tool_name).record, nlohmann::json::parse(arguments));
    return read ? "" : read.error();
}

TEST(McpArguments, PathRequestSchemaIsPublishedWithSortedKeys) {
    EXPECT_EQ(tool_catalogue().size(), 21u);
    // The backup takes a path alone, not the read's revision and page.
    EXPECT_NE(tool("workspace_read").record, tool("workspace_backup").record);
    const nlohmann::json backup = input_schema(tool("workspace_backup").record);
    EXPECT_EQ(backup["properties"].size(), 1u) << backup.dump();
    EXPECT_EQ(backup["required"], nlohmann::json({"path"}));
    const nlohmann::json schema = input_schema(tool("workspace_read").record);
    // nlohmann::json keeps object keys sorted, so the dump does not depend on the order of
    // insertion and can be compared as text.
    EXPECT_EQ(schema.dump(),
              R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{)"
              R"("limit":{"default":null,"format":"uint","minimum":0,"type":["integer","null"]},)"
              R"("offset":{"default":null,"format":"uint","minimum":0,"type":["integer","null"]},)"
              R"("path":{"type":"string"},)"
              R"("revision":{"default":null,"format":"uint64","minimum":0,"type":["integer","null"]}},)"
              R"("required":["path"],"type":"object"})");
    // A null record is a valid input and gives a bare object schema without `$schema`.
    EXPECT_EQ(input_schema(nullptr).dump(), R"({"properties":{},"type":"object"})");
    // When no field is required the key is left out, not published as an empty array.
    EXPECT_FALSE(input_schema(tool("memory_recall").record).contains("required"));
    // Arrays compare in order, and this order is not alphabetical, unlike that of the object keys.
    EXPECT_EQ(input_schema(tool("workspace_resolve").record)["required"],
              nlohmann::json({"conflict_id", "path", "content", "operation_id"}));
}

TEST(McpArguments, ReaderAcceptsAndRefusesByForm) {
    struct Case {
        std::string_view tool;
        const char* arguments;
        std::string reason;  // empty: accepted
    };
    // Null passes for the optional `limit` but not for the boolean `recursive`,
    // 18446744073709551615 is the largest u64 and still fits, and an unknown key is ignored. With
    // both `path` and `limit` wrong, the complaint is about `limit`, which sorts first in a parsed
    // object.
    const Case cases[] = {
        {"workspace_read", "{}", "missing field `path`"},
        {"memory_save", R"({"project":"p","key":"k.md"})", "missing field `description`"},
        {"workspace_resolve", R"({"conflict_id":"c","path":"p","content":"x"})", "missing field `operation_id`"},
        {"workspace_stage", R"({"path":"p","content":"x"})", ""},
        {"workspace_read", R"({"path":"a","limit":-1})", "invalid value: integer `-1`, expected u64"},
        {"workspace_read", R"({"path":"a","limit":2.5})", "invalid type: floating point `2.5`, expected u64"},
        {"workspace_read", R"({"path":"a","limit":"3"})", "invalid type: string \"3\", expected u64"},
        {"workspace_read", R"({"path":"a","limit":null,"revision":18446744073709551615})", ""},
        {"workspace_delete", R"({"path":"a","recursive":null})", "invalid type: null, expected a boolean"},
        {"workspace_delete", R"({"path":"a","extra":1})", ""},
        {"workspace_read", R"({"path":1,"limit":-1})", "invalid value: integer `-1`, expected u64"},
        {"memory_recall", "{}", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(reason(c.tool, c.arguments), c.reason) << c.tool << " " << c.arguments;
    const auto read = read_arguments(*tool("workspace_delete").record, nlohmann::json::parse(R"({"path":"a"})"));
    // Reading fields from a refused result would be undefined, so the test stops here on failure.
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->flag("recursive"));
    EXPECT_EQ(read->optional_text("operation_id"), std::nullopt);
}

TEST(McpMemoryText, FactDocumentAndIndex) {
    // Repeated `.md` endings all go, not just the last.
    EXPECT_EQ(fact_name("notes.md.md"), "notes");
    EXPECT_EQ(fact_document("release-train", "How releases are cut", "project", "Tag from main."),
              "---\nname: \"release-train\"\ndescription: \"How releases are cut\"\nmetadata:\n  type: project\n"
              "---\n\nTag from main.\n");
    // The line feed becomes a backslash and an n, which keeps the value on one line.
    EXPECT_EQ(yaml_string("a \"b\"\nc"), R"("a \"b\"\nc")");
    // CR and LF each turn into a space, hence two spaces.
    EXPECT_EQ(flatten_description("x\r\ny"), "x  y");
    const std::string first = upsert_index("# p memory\n\n", "a", "first");
    EXPECT_EQ(first, "# p memory\n\n- [[a]] \u2014 first\n");
    const std::string second = upsert_index(first, "b", "see [[a]] too");
    const std::string third = upsert_index(second, "a", "   ");
    // The line mentioning [[a]] goes too; a blank description leaves the dash last.
    EXPECT_EQ(third, "# p memory\n\n- [[a]] \u2014\n");
    // CRLF endings come back as LF, and the entry for b stays because its line does not mention
    // [[a]].
    EXPECT_EQ(upsert_index("h\r\n- [[b]] \u2014 x\n", "a", "y"), "h\n- [[b]] \u2014 x\n- [[a]] \u2014 y\n");
}

}  // namespace
}  // namespace olto_drive::mcp
