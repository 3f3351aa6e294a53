// The box argument vectors run by the real olto-drive in a private home:
// hostile names and descriptions reach the registry as text, and the
// replies read back through the box records.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "records/box_arguments.hpp"
#include "records/box_doctor.hpp"
#include "records/box_templates.hpp"

namespace olto_app::records {
namespace {

namespace fs = std::filesystem;

// Starts the real program once per command and reads its replies with the records' decoders.
// Commands within one test share the home that SetUp() made, so they build on each other's boxes,
// while another test starts from an empty home. All of them go through run(), which spawns the
// child, waits for it and returns its exit status and standard output. The box id decoded from the
// create reply feeds the later commands, so the order of the steps matters.
struct ProgramRun {
  int exit_status = -1;
  std::string output;
};

class BoxCommandsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the chosen name over the X's, so this has to be a writable array, and it
    // holds the real path afterwards.
    char pattern[] = "/tmp/olto-box-commands-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
  }
  void TearDown() override { fs::remove_all(home_); }

  // The program with `arguments`, HOME in the private home, no session bus.
  ProgramRun run(const Arguments& arguments) {
    // A file takes a reply of any length, whereas a pipe that nobody reads during waitpid() could
    // fill up and block the child for good.
    const fs::path outputFile = home_ / "output.json";
    std::vector<std::string> words = {OLTO_DRIVE_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of "words", so that vector must be complete before the
    // loop and stay untouched until the spawn. The same holds for "environment" and "envp".
    std::vector<char*> argv;
    for (auto& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    // The child gets these entries and nothing of the test's own environment; a further variable
    // the program needs has to be added here.
    std::vector<std::string> environment = {"HOME=" + home_.string(), "PATH=/usr/bin:/bin",
                                            "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                            "OLTO_DRIVE_AUTH_FILE=1"};
    std::vector<char*> envp;
    for (auto& entry : environment) {
      envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // O_TRUNC matters because the runs of one test reuse the file: a short reply must not keep the
    // tail of a longer one.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Error text is dropped, so the output printed by a failing assertion is standard output
    // alone.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // posix_spawn() does not search PATH, so the binary must be given as a path. It reports
    // failure through its return value.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun result;
    // Without a child there is nothing to wait for, and waitpid() with 0 would wait for any child
    // in the process group. The default status of -1 fails the callers' checks for 0.
    if (spawned != 0) {
      return result;
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and also reads as -1.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outputFile);
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    return result;
  }

  fs::path home_;
};

TEST_F(BoxCommandsProgram, HostileNamesAndDescriptionsAreStoredAsText) {
  CreateBoxRequest request;
  request.name = "-x";
  request.description = "-- notes";
  request.mcpToolsOverride = std::vector<std::string>{"workspace_status", "workspace_read"};
  request.cliToolsOverride = std::vector<std::string>{};
  request.grantProfileOverride = AgentGrantProfile::readonly;
  // The result may be dereferenced because the name is not blank; a refused request would hold no
  // vector.
  const ProgramRun created = run(*createBoxArguments(request));
  ASSERT_EQ(created.exit_status, 0) << created.output;
  const auto box = decodeBoxReply(created.output);
  ASSERT_TRUE(box) << created.output;
  EXPECT_EQ(box->name, "-x");
  EXPECT_EQ(box->description, "-- notes");
  EXPECT_EQ(box->resolvedGrantProfile()->profile, AgentGrantProfile::readonly);

  const ProgramRun forked = run(*forkBoxArguments(*box, "--help", "-d"));
  ASSERT_EQ(forked.exit_status, 0) << forked.output;
  const auto fork = decodeBoxReply(forked.output);
  ASSERT_TRUE(fork) << forked.output;
  EXPECT_EQ(fork->name, "--help");
  EXPECT_EQ(fork->description, "-d");

  ASSERT_EQ(run(*renameBoxArguments(*box, "-- z")).exit_status, 0);
  const ProgramRun saved = run(saveBoxAsTemplateArguments(box->id, "-n", "-t"));
  ASSERT_EQ(saved.exit_status, 0) << saved.output;
  const auto savedTemplate = decodeBoxTemplateReply(saved.output);
  ASSERT_TRUE(savedTemplate) << saved.output;
  EXPECT_EQ(savedTemplate->name, "-n");
  EXPECT_EQ(savedTemplate->tagline, "-t");
  EXPECT_EQ(savedTemplate->categoryLabel(), "Custom");

  const ProgramRun listed = run({"boxes", "list"});
  ASSERT_EQ(listed.exit_status, 0);
  const auto document = parseDocument(listed.output);
  ASSERT_TRUE(document);
  const auto boxes = readBoxesEnvelope(*document);
  ASSERT_TRUE(boxes) << boxes.error();
  const auto list = boxes->resolved();
  // The fork's arguments carry "--activate" and no later command switches boxes, so the fork is
  // the active one.
  EXPECT_EQ(list.activeBoxId(), fork->id);
  // Found by id, which has to survive the rename.
  const auto renamed = std::ranges::find(list.boxes, box->id, &BoxEntry::id);
  ASSERT_NE(renamed, list.boxes.end());
  EXPECT_EQ(renamed->name, "-- z");

  const ProgramRun doctor = run(boxDoctorArguments(box->id));
  ASSERT_EQ(doctor.exit_status, 0);
  const auto report = decodeBoxDoctorReport(doctor.output);
  ASSERT_TRUE(report) << report.error();
  EXPECT_NE(report->verdict, DoctorVerdict::unknown);
  // The two are "workspace_status" and "workspace_read" from the create request, untouched by the
  // rename and by saving the template.
  EXPECT_EQ(report->mcp_enabled_count, 2);
}

TEST_F(BoxCommandsProgram, ToolProfileUpdatesAndResetsReadBack) {
  CreateBoxRequest request;
  request.name = "tools";
  const ProgramRun created = run(*createBoxArguments(request));
  ASSERT_EQ(created.exit_status, 0) << created.output;
  const auto box = decodeBoxReply(created.output);
  ASSERT_TRUE(box);
  // The reply must show the new list in place of the old tools, not added to them.
  const ProgramRun updated = run(updateBoxToolsArguments(box->id, {"workspace_read"}, {}, AgentGrantProfile::memory));
  ASSERT_EQ(updated.exit_status, 0) << updated.output;
  const auto changed = decodeBoxReply(updated.output);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->mcp_tools, std::vector<std::string>{"workspace_read"});
  EXPECT_EQ(changed->grant_profile, "memory");
  // For the reset, success is judged by the exit status alone.
  ASSERT_EQ(run(resetBoxToolsArguments(box->id)).exit_status, 0);

  const ProgramRun templates = run({"boxes", "templates"});
  ASSERT_EQ(templates.exit_status, 0);
  const auto document = parseDocument(templates.output);
  ASSERT_TRUE(document);
  const auto envelope = readBoxTemplatesEnvelope(*document);
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_FALSE(envelope->resolved().templates.empty());
  EXPECT_FALSE(envelope->resolved().all_mcp_tools.empty());
  // Deleting comes last, since the update and the reset need the box.
  EXPECT_EQ(run(deleteBoxArguments(*box)).exit_status, 0);
}

}  // namespace
}  // namespace olto_app::records
