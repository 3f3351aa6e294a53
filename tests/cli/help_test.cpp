#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/grammar/command_line.hpp"
#include "parse_helpers.hpp"

namespace olto_drive::cli::testing {
namespace {

EarlyExit stop(const Words& words) {
    auto parsed = parse_command_line(words, environment_of({}));
    EXPECT_FALSE(parsed) << "expected the parse to stop";
    return parsed ? EarlyExit{} : parsed.error();
}

// The first word of every line under "Commands:".
std::vector<std::string> listed_commands(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line == "Commands:") {
            inside = true;
        } else if (inside && line.empty()) {
            break;
        } else if (inside) {
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    return names;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Help, RootListsCommandsInTableOrderWithoutSetup) {
    const EarlyExit help = stop({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.to_stdout);
    std::vector<std::string> expected;
    for (const auto& each : olto_drive_grammar().subcommands)
        if (each.name != "setup") expected.push_back(each.name);
    expected.push_back("help");
    EXPECT_EQ(listed_commands(help.text), expected);
    EXPECT_TRUE(help.text.starts_with("Durable, revisioned local workspaces for agents\n"));
    EXPECT_TRUE(contains(help.text,
                         "-w, --workspace <WORKSPACE>  Managed workspace directory (not a plaintext "
                         "checkout) [env: QUENLATCH_WORKSPACE] [default: .quenlatch/workspace]"));
    EXPECT_TRUE(contains(help.text, "  release       Check the release feed for a newer version of Olto Drive\n"));
    EXPECT_TRUE(contains(help.text, "  shutdown\n"));
}

TEST(Help, HiddenItemsStayReachable) {
    const EarlyExit setup = stop({"setup", "--help"});
    EXPECT_TRUE(
        setup.text.starts_with("First-run setup for the Mac app: a local workspace, owner authorization, and "
                               "a native drive. Existing files are never overwritten or reinitialized\n"));
    EXPECT_TRUE(contains(setup.text, "--destination <DESTINATION>  [default: ~/OltoDrive]"));

    const EarlyExit mcp = stop({"mcp", "--help"});
    EXPECT_TRUE(mcp.text.starts_with("Usage: olto-drive mcp [OPTIONS]\n"));
    EXPECT_TRUE(contains(mcp.text, "--actor <ACTOR>                  [default: default-agent]"));
    EXPECT_TRUE(contains(mcp.text, "--grant-profile <GRANT_PROFILE>  [default: agent]"));
    EXPECT_FALSE(contains(mcp.text, "--agent"));
}

TEST(Help, CommandPagesShowTheirArguments) {
    const EarlyExit doctor = stop({"doctor", "--help"});
    EXPECT_TRUE(doctor.text.starts_with("Usage: olto-drive doctor [OPTIONS]\n"));
    EXPECT_TRUE(contains(doctor.text, "--bundle [<PATH>]"));

    const EarlyExit grants = stop({"help", "grants"});
    EXPECT_EQ(listed_commands(grants.text), (std::vector<std::string>{"list", "set", "revoke", "help"}));
    EXPECT_TRUE(contains(grants.text, "  set     Explicitly set or widen a persisted grant profile for a principal\n"));

    const EarlyExit set = stop({"grants", "set", "--help"});
    EXPECT_TRUE(contains(set.text, "Usage: olto-drive grants set [OPTIONS] <PRINCIPAL> [PROFILE]\n"));
    EXPECT_TRUE(contains(set.text, "--profile <PROFILE>"));

    const EarlyExit account = stop({"account", "--help"});
    EXPECT_EQ(listed_commands(account.text),
              (std::vector<std::string>{"login", "start", "finish", "status", "logout", "help"}));
    EXPECT_TRUE(contains(account.text, "  status\n"));

    EXPECT_TRUE(contains(stop({"restore", "--help"}).text, "Take up local work in the restored workspace"));
    EXPECT_TRUE(contains(stop({"ls", "--help"}).text, "Usage: olto-drive ls [OPTIONS] [PATH]\n"));
    EXPECT_TRUE(contains(stop({"cat", "--help"}).text, "Usage: olto-drive cat [OPTIONS] <PATH>\n"));
    EXPECT_TRUE(contains(stop({"boxes", "exec", "--help"}).text,
                         "Usage: olto-drive boxes exec [OPTIONS] <TARGET> <COMMAND>...\n"));

    // Own options in declaration order, then the commit options in theirs.
    const std::string undo = stop({"undo", "--help"}).text;
    std::size_t at = 0;
    for (const char* option : {"--revision", "--actor", "--session", "--task", "--summary", "--operation-id",
                               "--depends", "--exact-head", "--instruct", "--workspace", "--passphrase-stdin"}) {
        const std::size_t found = undo.find(option, at);
        ASSERT_NE(found, std::string::npos) << option;
        at = found;
    }
}

TEST(Help, StreamsAndStatuses) {
    const EarlyExit version = stop({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.to_stdout);
    EXPECT_EQ(version.text, "olto-drive 0.2.0\n");

    const EarlyExit usage = stop({"gc", "--dry-run=yes"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_FALSE(usage.to_stdout);
    EXPECT_EQ(usage.text,
              "error: unexpected value 'yes' for '--dry-run' found; no more were expected\n\n"
              "Usage: olto-drive gc [OPTIONS]\n\nFor more information, try '--help'.\n");

    const EarlyExit group = stop({"cloud"});
    EXPECT_EQ(group.status, 2);
    EXPECT_FALSE(group.to_stdout);
    EXPECT_EQ(listed_commands(group.text), (std::vector<std::string>{"connect", "status", "sync", "restore", "help"}));

    const EarlyExit nothing = stop({});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_TRUE(nothing.text.starts_with("Durable, revisioned local workspaces for agents\n"));

    EXPECT_TRUE(stop({"recall", "caf\xC3"}).text.starts_with("error: invalid value 'caf\xEF\xBF\xBD' for '<QUERY>'"));
}

}  // namespace
}  // namespace olto_drive::cli::testing
