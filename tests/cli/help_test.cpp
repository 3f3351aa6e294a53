/*
 * Checks what a user sees when reading a command line stops early: the text, the exit status and
 * whether it goes to standard output. `stop` runs `parse_command_line` on the words and hands back
 * the EarlyExit, which the Help tests then search in part or compare in full, with
 * `listed_commands` picking the command names out of a page. The last test turns to lines that are
 * accepted and requires `parse_command_line` and `parse` to give the same Cli.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/grammar/command_line.hpp"
#include "parse_helpers.hpp"

namespace olto_drive::cli::testing {
namespace {

// For words that must not yield a command. The environment is empty, so no variable can supply a
// missing value. If the words are accepted after all, the failure is recorded and an empty
// EarlyExit returned, so the caller's checks still run.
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
            // The blank line after the last command ends the block; without this stop the option
            // rows below would be collected as names.
            break;
        } else if (inside) {
            // Rows are indented by two spaces. In `  grants        Inspect` the next space is at
            // 8, so six characters are taken. A command without a description, like `  ls`, has no
            // further space: `find` gives npos, and the huge length makes `substr` run to the end.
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
    // Built from the grammar, so a new visible command needs no edit here; `setup` is the one name
    // expected to be missing.
    for (const auto& each : olto_drive_grammar().subcommands)
        if (each.name != "setup") expected.push_back(each.name);
    // `help` is printed last but is not a subcommand in the grammar, so it is added by hand.
    expected.push_back("help");
    EXPECT_EQ(listed_commands(help.text), expected);
    EXPECT_TRUE(help.text.starts_with("Durable, revisioned local workspaces for agents\n"));
    EXPECT_TRUE(contains(help.text,
                         "-w, --workspace <WORKSPACE>  Managed workspace directory (not a plaintext "
                         "checkout) [env: QUENLATCH_WORKSPACE] [default: .quenlatch/workspace]"));
    EXPECT_TRUE(contains(help.text, "  release       Check the release feed for a newer version of Olto Drive\n"));
    EXPECT_TRUE(contains(help.text, "  shutdown\n"));
}

// Every command's and argument's help, hidden ones included, in Linux words.
TEST(Help, NoTextNamesTheMac) {
    std::vector<const CommandDecl*> pending{&olto_drive_grammar()};
    int seen = 0;
    while (!pending.empty()) {
        const CommandDecl* each = pending.back();
        pending.pop_back();
        std::vector<std::string> texts{each->about};
        for (const auto& argument : each->arguments) texts.push_back(argument.help_text);
        for (const auto& text : texts) {
            ++seen;
            // The search is for the letters with a capital M, so `machine-readable` passes, but a
            // text with `Machine` would fail as well.
            EXPECT_FALSE(text.find("Mac") != std::string::npos) << each->name << ": " << text;
        }
        for (const auto& sub : each->subcommands) pending.push_back(&sub);
    }
    // Keeps the test from passing on an empty walk. Empty descriptions count as texts too.
    EXPECT_GT(seen, 100);
}

// Being hidden takes an item off a list and nothing more: the page of `setup` opens by name, and
// `mcp` still reads `--agent` as another spelling of `--actor`, as the grammar tests show.
TEST(Help, HiddenItemsStayReachable) {
    const EarlyExit setup = stop({"setup", "--help"});
    EXPECT_TRUE(
        setup.text.starts_with("First-run setup for the desktop app: a local workspace, owner authorization, and "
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
    // Square brackets mark the value as optional: `doctor --bundle` is accepted with no path.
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
    // Root options come after the command's own. `--json` is absent from the list, since it is
    // accepted before the command and not after it: `status --json` is refused.
    for (const char* option : {"--revision", "--actor", "--session", "--task", "--summary", "--operation-id",
                               "--depends", "--exact-head", "--instruct", "--workspace", "--passphrase-stdin"}) {
        // Each search starts at the previous hit, so an option printed too early is not found and
        // the test fails on order as well as absence.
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

    // A usage error has status 2 and stays off standard output, so a script reading the output
    // gets no error text in it.
    const EarlyExit usage = stop({"gc", "--dry-run=yes"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_FALSE(usage.to_stdout);
    EXPECT_EQ(usage.text,
              "error: unexpected value 'yes' for '--dry-run' found; no more were expected\n\n"
              "Usage: olto-drive gc [OPTIONS]\n\nFor more information, try '--help'.\n");

    // A group without its subcommand gets its help page, but as an error: status 2 and not on
    // standard output, unlike a page asked for with `--help`.
    const EarlyExit group = stop({"cloud"});
    EXPECT_EQ(group.status, 2);
    EXPECT_FALSE(group.to_stdout);
    EXPECT_EQ(listed_commands(group.text), (std::vector<std::string>{"connect", "status", "sync", "restore", "help"}));

    const EarlyExit nothing = stop({});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_TRUE(nothing.text.starts_with("Durable, revisioned local workspaces for agents\n"));

    // The stray byte 0xC3 must be shown as U+FFFD, EF BF BD in UTF-8, so the quoted value is valid
    // UTF-8 again.
    EXPECT_TRUE(stop({"recall", "caf\xC3"}).text.starts_with("error: invalid value 'caf\xEF\xBF\xBD' for '<QUERY>'"));

    // A long value is quoted in part, cut between characters.
    const std::string long_value = std::string(199, 'a') + "\xC3\xA9" + std::string(100'000, 'b') + "\xC3";
    const std::string shown = stop({"recall", long_value}).text;
    // The total is 199 + 2 + 100000 + 1 = 100202 bytes. The two-byte character fills bytes 200 and
    // 201; a cut after 200 would split it, so the quote must end at 199.
    EXPECT_TRUE(shown.starts_with("error: invalid value '" + std::string(199, 'a') + "\u2026 (100202 bytes)' for '<QUERY>'"))
        << shown.substr(0, 300);
    EXPECT_LT(shown.size(), 2'000u);
}

// A command line with the exact status and text it must end in. The stream is not stored, because
// the test derives it from the status.
struct Shown {
    Words words;
    int status;
    std::string text;
};

// Whole texts, as the command line read with the whole tree gave them.
TEST(Help, TextsOfTheTopLevelAndOfCommandsAreExact) {
    // Spaces, padding and final newlines all count, so a changed description or a longer option
    // name means editing each page here that shows it. For a bare `write` the text names `--file`,
    // although `--upload` satisfies the requirement too.
    const std::vector<Shown> cases = {
        {{"--help"},
         0,
         "Durable, revisioned local workspaces for agents\n\n"
         "Usage: olto-drive [OPTIONS] <COMMAND>\n\n"
         "Commands:\n"
         "  init\n"
         "  auth\n"
         "  disk\n"
         "  cloud         Encrypted cloud storage snapshots and recovery for this workspace\n"
         "  hosted        Hosted Quenlatch Drive sync (`drive.quenlatch.com`) with live deltas and offline queue\n"
         "  recovery      Zero-knowledge multi-device recovery keys (`qlrk-...` and 24-word phrase)\n"
         "  account       Optional Quenlatch account that identifies who is using Olto Drive\n"
         "  agents        Configure MCP and skills across all 11 supported coding agents\n"
         "  grants        Inspect, set, or revoke persisted per-agent workspace grants\n"
         "  boxes         Manage isolated local encrypted Boxes (`~/.quenlatch/boxes.json`)\n"
         "  undo          Create a clean forward-revert revision undoing revision N\n"
         "  overview      Everything the desktop app shows, in one call\n"
         "  speed         Measure read, write and small-file speed in a directory\n"
         "  mount         Create a synchronized plaintext workspace directory\n"
         "  sync\n"
         "  unmount\n"
         "  daemon\n"
         "  status\n"
         "  capabilities\n"
         "  ls\n"
         "  cat\n"
         "  write\n"
         "  mkdir\n"
         "  rm\n"
         "  mv\n"
         "  checkout\n"
         "  stage\n"
         "  publish\n"
         "  upload\n"
         "  log\n"
         "  conflicts\n"
         "  resolve\n"
         "  handoffs      List durable handoffs, or retrieve one by exact handoff ID\n"
         "  handoff\n"
         "  backup\n"
         "  export\n"
         "  restore\n"
         "  doctor\n"
         "  gc            Reclaim stale upload parts, expired history, unreferenced blobs, and SQLite space\n"
         "  recall        Zero-knowledge local hybrid recall (SQLite FTS5 BM25 + 384-dim vector RRF)\n"
         "  mcp\n"
         "  shutdown\n"
         "  release       Check the release feed for a newer version of Olto Drive\n"
         "  help          Print this message or the help of the given subcommand(s)\n\n"
         "Options:\n"
         "  -w, --workspace <WORKSPACE>  Managed workspace directory (not a plaintext checkout) [env: QUENLATCH_WORKSPACE] [default: .quenlatch/workspace]\n"
         "      --json                   Print machine-readable JSON; this is the default for scripting and MCP\n"
         "      --passphrase-stdin       Read the workspace passphrase from standard input, never from argv\n"
         "  -h, --help                   Print help\n"
         "  -V, --version                Print version\n"},
        {{"-w", "ws", "status", "--help"},
         0,
         "Usage: olto-drive status [OPTIONS]\n\n"
         "Options:\n"
         "  -w, --workspace <WORKSPACE>  Managed workspace directory (not a plaintext checkout) [env: QUENLATCH_WORKSPACE] [default: .quenlatch/workspace]\n"
         "      --passphrase-stdin       Read the workspace passphrase from standard input, never from argv\n"
         "  -h, --help                   Print help\n"},
        {{"ls", "--help"},
         0,
         "Usage: olto-drive ls [OPTIONS] [PATH]\n\n"
         "Arguments:\n"
         "  [PATH]  [default: .]\n\n"
         "Options:\n"
         "      --revision <REVISION>\n"
         "  -w, --workspace <WORKSPACE>  Managed workspace directory (not a plaintext checkout) [env: QUENLATCH_WORKSPACE] [default: .quenlatch/workspace]\n"
         "      --passphrase-stdin       Read the workspace passphrase from standard input, never from argv\n"
         "  -h, --help                   Print help\n"},
        {{"auth"},
         2,
         "Usage: olto-drive auth [OPTIONS] <COMMAND>\n\n"
         "Commands:\n"
         "  login\n"
         "  logout\n"
         "  status\n"
         "  help    Print this message or the help of the given subcommand(s)\n\n"
         "Options:\n"
         "  -w, --workspace <WORKSPACE>  Managed workspace directory (not a plaintext checkout) [env: QUENLATCH_WORKSPACE] [default: .quenlatch/workspace]\n"
         "      --passphrase-stdin       Read the workspace passphrase from standard input, never from argv\n"
         "  -h, --help                   Print help\n"},
        {{"-w", "ws", "lss"},
         2,
         "error: unrecognized subcommand 'lss'\n\n"
         "Usage: olto-drive [OPTIONS] <COMMAND>\n\n"
         "For more information, try '--help'.\n"},
        {{"status", "--bogus"},
         2,
         "error: unexpected argument '--bogus' found\n\n"
         "Usage: olto-drive status [OPTIONS]\n\n"
         "For more information, try '--help'.\n"},
        {{"help", "grants", "set"},
         0,
         "Explicitly set or widen a persisted grant profile for a principal\n\n"
         "Usage: olto-drive grants set [OPTIONS] <PRINCIPAL> [PROFILE]\n\n"
         "Arguments:\n"
         "  <PRINCIPAL>\n"
         "  [PROFILE]    Grant profile: readonly, memory, stage-only, agent, or owner\n\n"
         "Options:\n"
         "      --profile <PROFILE>\n"
         "  -w, --workspace <WORKSPACE>  Managed workspace directory (not a plaintext checkout) [env: QUENLATCH_WORKSPACE] [default: .quenlatch/workspace]\n"
         "      --passphrase-stdin       Read the workspace passphrase from standard input, never from argv\n"
         "  -h, --help                   Print help\n"},
        {{"write"},
         2,
         "error: the following required arguments were not provided:\n"
         "  <PATH>\n"
         "  --file <FILE>\n\n"
         "Usage: olto-drive write [OPTIONS] <PATH>\n\n"
         "For more information, try '--help'.\n"},
        {{"-w"},
         2,
         "error: a value is required for '--workspace <WORKSPACE>' but none was supplied\n\n"
         "Usage: olto-drive [OPTIONS] <COMMAND>\n\n"
         "For more information, try '--help'.\n"},
    };
    for (const auto& each : cases) {
        const EarlyExit shown = stop(each.words);
        EXPECT_EQ(shown.status, each.status) << joined(each.words);
        // Status 0 means a requested page on standard output; a nonzero status must go elsewhere,
        // even when the text is a help page, as for a bare `auth`.
        EXPECT_EQ(shown.to_stdout, each.status == 0) << joined(each.words);
        EXPECT_EQ(shown.text, each.text) << joined(each.words);
    }
}

// A line is read with only the command it names declared; root options
// before the command, and their values that spell command names, must not
// change what it means.
TEST(CommandLine, ReadsAsTheWholeTreeDoes) {
    // Several values are chosen to look like commands. In `-w ls status` and `-wls status` the
    // command is `status` and `ls` a directory; taking `ls` for the command would declare the
    // wrong one.
    const std::vector<Words> lines = {
        {"status"},
        {"-w", "ls", "status"},
        {"--workspace", "cat", "ls", "--revision", "3"},
        {"--workspace=ls", "cat", "a"},
        {"-wls", "status"},
        {"--json", "log", "--limit", "5"},
        {"--passphrase-stdin", "-w", "w", "grants", "set", "someone", "agent"},
        {"boxes", "list"},
        {"status", "-w", "elsewhere"},
    };
    for (const auto& words : lines) {
        auto read = parse_command_line(words, environment_of({}));
        // Stops on a refusal, since `*read` below needs a value. The error text is streamed just
        // when the check fails, so `error()` is not touched on success.
        ASSERT_TRUE(read) << joined(words) << ": " << read.error().text;
        const Outcome whole = parse(words);
        ASSERT_TRUE(std::holds_alternative<Cli>(whole)) << joined(words);
        // Compares the whole Cli, so a workspace lost on one of the two ways fails as well as a
        // different command.
        EXPECT_EQ(*read, std::get<Cli>(whole)) << joined(words);
    }
}

}  // namespace
}  // namespace olto_drive::cli::testing
