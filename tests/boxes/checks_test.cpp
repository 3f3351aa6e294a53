// The checks that turn what a user typed into stored values: MCP tool lists,
// grant profiles, command-line tool names, box names and slugs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boxes/bin_dir.hpp"
#include "boxes/catalogue.hpp"
#include "boxes/registry.hpp"

namespace {

namespace bt = quenlatch_store::box_templates;
namespace boxes = quenlatch_store::boxes;
using Strings = std::vector<std::string>;

TEST(McpTools, CleanedListsKeepFirstSeenOrder) {
    // Names are trimmed before duplicates are dropped, so the padded and the plain memory_save
    // count as one.
    EXPECT_EQ(*bt::validate_mcp_tools({"  memory_save ", "memory_save", "workspace_read"}),
              (Strings{"memory_save", "workspace_read"}));
    EXPECT_EQ(*bt::validate_mcp_tools({"hosted_status", "workspace_status"}),
              (Strings{"hosted_status", "workspace_status"}));
    // Blank entries are dropped first, so a list of blanks ends in the same refusal as an empty
    // list.
    for (const Strings& empty : {Strings{}, Strings{"", "  "}})
        EXPECT_EQ(bt::validate_mcp_tools(empty).error().message(), "at least one MCP tool must be enabled on a box");

    // Two of these names are unknown, and the message names the first of them. Workspace_Status
    // fails on its capitals alone.
    const auto refused = bt::validate_mcp_tools({"workspace_read", "Workspace_Status", "nonsense"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), quenlatch_protocol::ErrorKind::Invalid);
    EXPECT_TRUE(refused.error().message().starts_with(
        "unknown MCP tool 'Workspace_Status'; valid tools: workspace_status, workspace_brief, "))
        << refused.error().message();
    // Unlike validate_mcp_tools, this check does not trim, so the leading space is enough to fail
    // it.
    EXPECT_FALSE(bt::is_valid_mcp_tool(" workspace_read"));
}

TEST(McpTools, CatalogueGroupsInOrder) {
    std::string groups;
    // Taking the first letter of each tool's group lets one string pin both order and number: 6 +
    // 2 + 6 + 5 + 2 = 21 tools.
    for (const auto& tool : bt::all_mcp_tools()) groups += tool.group.front();
    EXPECT_EQ(groups, "rrrrrrmmwwwwwwrrrrroo");
    EXPECT_EQ(bt::all_mcp_tool_names().size(), bt::kTotalMcpTools);
}

TEST(GrantProfiles, AcceptedAsTypedAndRefusedByName) {
    // Spaces around the profile go, but the spelling is kept: stage_only is not rewritten with a
    // hyphen.
    EXPECT_EQ(*bt::validate_grant_profile("  stage_only "), "stage_only");
    EXPECT_EQ(*bt::validate_grant_profile("read_only"), "read_only");
    // Not every variant is accepted: read_only passes above while read-only is refused here, and
    // capitals matter.
    for (const char* refused : {"", "Owner", "read-only", "memory-only"}) {
        const auto result = bt::validate_grant_profile(refused);
        ASSERT_FALSE(result) << refused;
        EXPECT_EQ(result.error().message(), "unknown grant profile '" + std::string(refused) +
                                                "' (expected readonly, memory, agent, stage-only, or owner)");
    }
}

TEST(CliTools, NamesArePlainBinaryNames) {
    for (const char* accepted : {"git", "python3.12", "g++", "node_modules-bin"})
        EXPECT_TRUE(bt::validate_single_cli_tool(accepted)) << accepted;
    const std::string traversal = "must be a plain binary name without path separators or traversal";
    const std::string characters = "only ASCII letters, digits, '-', '_', '.', '+' are allowed";
    // The traversal rule also answers for the empty name, a backslash and a NUL byte. The NUL case
    // passes its length, 3, because a string built from the bare literal would end after the g.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"../git", traversal}, {"/usr/bin/git", traversal}, {"a..b", traversal},  {"", traversal},
        {"git\\", traversal},  {std::string("g\0t", 3), traversal}, {"my tool", characters},
        {"git!", characters},  {"caf\xC3\xA9", characters}};
    for (const auto& [name, rule] : refused) {
        const auto result = bt::validate_single_cli_tool(name);
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error().message(), "invalid CLI tool name '" + name + "': " + rule);
    }
    EXPECT_EQ(*bt::validate_cli_tools({"git", " ", "git", " rg "}), (Strings{"git", "rg"}));
}

TEST(BoxNames, SlugsStayOnePlainName) {
    // Each run of other characters becomes one hyphen, hyphens at the ends fall away, and a name
    // with nothing left becomes "box". The literal with "code 2" is split because c is a hex digit
    // and would be read as part of the escape before it.
    const std::vector<std::pair<std::string, std::string>> slugs = {
        {"  Hello  World  ", "hello-world"}, {"-a-", "a"},        {"", "box"},
        {"My Research Box!", "my-research-box"}, {"\xC3\x9Cn\xC3\xAF" "code 2", "n-code-2"},
        {"..", "box"},       {"/", "box"},   {"../../etc/passwd", "etc-passwd"}};
    for (const auto& [name, slug] : slugs) EXPECT_EQ(boxes::slugify(name), slug) << name;
}

TEST(BoxNames, RefusedWithClearErrors) {
    // The limit counts bytes: 201 are refused here, and exactly 200 pass below.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"   ", "box name cannot be empty"},
        {std::string("a\0b", 3), "box name cannot contain NUL bytes"},
        {std::string(201, 'x'), "box name is too long (201 bytes; at most 200)"},
        {"tab\there", "box name cannot contain control characters"}};
    for (const auto& [name, message] : refused) {
        const auto result = boxes::checked_box_name(name);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), quenlatch_protocol::ErrorKind::Invalid);
        EXPECT_EQ(result.error().message(), message);
    }
    EXPECT_EQ(*boxes::checked_box_name(" Notes "), "Notes");
    EXPECT_EQ(*boxes::checked_box_name(std::string(200, 'x')), std::string(200, 'x'));
}

}  // namespace
