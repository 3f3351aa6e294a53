/*
 * Runs the real program with bare arguments and checks its exit status and which stream its text
 * goes to. Help and version requests end with 0 and write to standard output. Arguments that do
 * not parse end with 2, and a command that parses but cannot do its work ends with 1, both with
 * their message on standard error. The tests share no fixture, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

using cli_test::Finished;
using cli_test::run_program;

TEST(Program, HelpAndVersionGoToStandardOutput) {
    const Finished help = run_program({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Durable, revisioned local workspaces for agents\n"));
    EXPECT_EQ(help.err, "");

    const Finished version = run_program({"--version"});
    EXPECT_EQ(version.status, 0);
    // The whole line is compared, so this text must change together with the program's version.
    EXPECT_EQ(version.out, "olto-drive 0.2.0\n");
    EXPECT_EQ(version.err, "");

    const Finished nested = run_program({"boxes", "exec", "--help"});
    EXPECT_EQ(nested.status, 0);
    EXPECT_TRUE(nested.out.starts_with("Run a command inside a Box's isolated curated `bin/` PATH environment\n"));
}

TEST(Program, UsageErrorsGoToStandardErrorWithStatusTwo) {
    // A hexadecimal revision is refused as a usage error, and the message repeats the value as it
    // was typed.
    const Finished usage = run_program({"undo", "--revision", "0x10"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_TRUE(usage.err.starts_with("error: invalid value '0x10' for '--revision <REVISION>'")) << usage.err;

    // A group without a subcommand prints its help, but as an error: on standard error with status
    // 2, unlike --help.
    const Finished group = run_program({"hosted"});
    EXPECT_EQ(group.status, 2);
    EXPECT_EQ(group.out, "");
    EXPECT_TRUE(group.err.starts_with("Hosted Quenlatch Drive sync (")) << group.err;
    EXPECT_NE(group.err.find("  disconnect  Detach the hosted drive configuration"), std::string::npos);

    const Finished nothing = run_program({});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_EQ(nothing.out, "");
    EXPECT_TRUE(nothing.err.starts_with("Durable, revisioned local workspaces for agents\n"));
}

TEST(Program, ParsedCommandsFailAtRunTimeWithoutAWorkspace) {
    const Finished cloud = run_program({"-w", "/nowhere", "cloud", "connect", "--hosted", "drive"});
    EXPECT_EQ(cloud.status, 1);
    EXPECT_EQ(cloud.out, "");
    EXPECT_EQ(cloud.err, "no workspace at /nowhere\n");
}

TEST(Program, EnvironmentDefaultsComeFromTheProcessEnvironment) {
    const std::vector<std::string> words = {"restore", "backup.qlb", "new-workspace"};
    // The same words fail to parse without the variable and get as far as reading the file with
    // it, so the status moves from 2 to 1.
    EXPECT_EQ(run_program(words).status, 2);
    const Finished missing = run_program(words, {"QUENLATCH_RECOVERY_FILE=/nowhere/key.txt"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "read recovery credential from its explicit file: No such file or directory (os error 2)\n");
    // A directory can be opened for reading, but reading from it fails, hence a different system
    // error.
    const Finished folder = run_program(words, {"QUENLATCH_RECOVERY_FILE=/"});
    EXPECT_EQ(folder.err, "read recovery credential from its explicit file: Is a directory (os error 21)\n");
    // The byte C3 opens a two-byte UTF-8 sequence that is never completed, so the value is not
    // valid UTF-8.
    EXPECT_EQ(run_program({"cloud", "connect"}, {"CLOUDFLARE_ACCOUNT_ID=caf\xC3"}).status, 2);
}

}  // namespace
