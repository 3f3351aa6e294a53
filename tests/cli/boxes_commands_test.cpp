// The `boxes` commands run as the built program in a private HOME.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "../store/test_support.hpp"
#include "boxes/templates.hpp"
#include "daemon/workspace_lock.hpp"
#include "platform/memory_secret_store.hpp"
#include "command_fixture.hpp"
#include "program_runner.hpp"

namespace {

namespace fs = std::filesystem;
namespace bt = quenlatch_store::box_templates;
using cli_test::Finished;
using nlohmann::json;
using quenlatch_store::sqlite::Workspace;
using store_test::bytes_of;
using store_test::commit_at_head;
using store_test::tree_view;
using store_test::value_of;

// Fixture that gives each test its own HOME below /tmp and runs the built program as a child
// process there. A test usually drives the program through `data()`, or through `run()` when the
// exit status or error text matters, and then checks the result a second way: by reading the files
// under `boxes_root()` or by opening the box's store in this process with `open()`.
class Boxes : public ::testing::Test {
protected:
    // The process id keeps test programs that run at the same time apart, and the counter keeps
    // apart the tests of one process, since a fixture object is built for each test. Removing the
    // folder first clears what an earlier process with the same id may have left.
    Boxes() {
        static int counter = 0;
        root_ = fs::path("/tmp") / ("qlbx-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::remove_all(root_);
        fs::create_directories(home());
    }
    ~Boxes() override {
        // A daemon a failed test left running on a box is stopped before its folder goes.
        std::error_code ignored;
        // A test that made no box has no boxes directory. With the error code the iterator is then
        // simply at its end and the loop does nothing; the throwing form would end the process,
        // because this is a destructor. The lock check keeps `shutdown` to the workspaces where a
        // daemon runs.
        for (const auto& box : fs::directory_iterator(boxes_root(), ignored))
            if (quenlatch_daemon::workspace_lock_held(box.path() / "workspace"))
                run({"--workspace", (box.path() / "workspace").string(), "shutdown"});
        fs::remove_all(root_, ignored);
    }

    fs::path home() const { return root_ / "home"; }
    fs::path boxes_root() const { return home() / ".quenlatch" / "boxes"; }
    fs::path workspace_of(const std::string& slug) const { return boxes_root() / slug / "workspace"; }
    // HOME is what moves the program's `.quenlatch/boxes` folder below `root_`, so `boxes_root()`
    // and the program have to agree on that path.
    std::vector<std::string> environment() const {
        return {"HOME=" + home().string(), "OLTO_DRIVE_AUTH_FILE=1", "PATH=/usr/bin:/bin"};
    }
    Finished run(const std::vector<std::string>& words, const std::string& input = {}) const {
        return cli_test::run_program(words, environment(), input);
    }
    // A command that must succeed: its envelope's "data".
    json data(const std::vector<std::string>& words) const {
        const Finished finished = run(words);
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void. A
        // failed command is therefore recorded and the test goes on.
        EXPECT_EQ(finished.status, 0) << finished.err;
        const json printed = json::parse(finished.out, nullptr, false);
        EXPECT_EQ(printed.value("ok", false), true) << finished.out;
        return printed.is_object() ? printed["data"] : json();
    }
    // Opens the box's store directly in the test process, so its tree and revisions are checked
    // without going through the commands under test. Every open in one test shares `secrets_`.
    Workspace open(const std::string& slug) {
        return value_of(Workspace::open(workspace_of(slug), std::nullopt, secrets_));
    }

    // Whatever a test puts on disk belongs below this folder, as the destructor cleans up by
    // removing it whole.
    fs::path root_;
    quenlatch_platform::MemorySecretStore secrets_;
};

TEST_F(Boxes, EveryBuiltinTemplateMakesABoxWithItsStarterFilesAndManifest) {
    const json listing = data({"boxes", "templates"});
    // ASSERT on the sizes, since indexing past the end of a const JSON array is undefined and the
    // entry at 0 is read just below.
    ASSERT_EQ(listing["templates"].size(), 8u);
    ASSERT_EQ(listing["all_mcp_tools"].size(), 21u);
    EXPECT_EQ(listing["all_mcp_tools"][0]["name"], "workspace_status");

    // The expected values come from the template table linked into this test, so an edited
    // template needs no change here. An added one does change the two counts: 8 in the listing
    // above and 9 boxes at the end.
    for (const bt::BoxTemplate& tpl : bt::builtin_templates()) {
        SCOPED_TRACE(tpl.id);
        const json box = data({"boxes", "create", "Box " + tpl.id, "--template", tpl.id});
        // The slug is the name in lower case with a hyphen for the blank: "Box blank" becomes
        // "box-blank".
        const std::string slug = "box-" + tpl.id;
        EXPECT_EQ(box["slug"], slug);
        EXPECT_EQ(box["template_id"], tpl.id);
        EXPECT_EQ(box["template_name"], tpl.name);
        // Seeding the starter files is one commit however many files the template has, so a fresh
        // box stands at revision 1.
        EXPECT_EQ(box["revision"], 1);
        EXPECT_EQ(box["starter_files_seeded"], true);
        EXPECT_EQ(box["active"], false);

        // The manifest is read from the disk, not from the command's answer, to show that the
        // template's profile and tools were stored with the workspace.
        const json manifest = json::parse(cli_test::read_text(workspace_of(slug) / "box-manifest.json"));
        EXPECT_EQ(manifest["grant_profile"], tpl.grant_profile);
        EXPECT_EQ(manifest["mcp_tools"].get<std::vector<std::string>>(), tpl.mcp_tools);
        EXPECT_EQ(manifest["cli_tools"].get<std::vector<std::string>>(), tpl.cli_tools);
        EXPECT_EQ(manifest["starter_files_seeded"], true);

        Workspace workspace = open(slug);
        const auto tree = tree_view(workspace);
        // Only the presence of each starter file is required; further entries in the tree, such as
        // parent directories, do not fail the test.
        for (const std::string& path : tpl.starter_files) EXPECT_TRUE(tree.contains(path)) << path;
        const auto revisions = value_of(workspace.revisions(5));
        // The seeding commit has an operation id built from the slug, for example
        // "init-box-box-blank" for the box named "Box blank".
        EXPECT_EQ(revisions.front().operation_id, "init-box-" + slug);
    }
    // Eight boxes from the templates and the default box, which no test has to create.
    EXPECT_EQ(data({"boxes", "list"})["boxes"].size(), 9u);
}

TEST_F(Boxes, AForkReadsBackTheSameHistoryAndThenGoesItsOwnWay) {
    data({"boxes", "create", "Source", "--template", "blank"});
    {
        // The inner block closes this store before the stray files are planted. Its two commits
        // follow the seeding one, which puts the source at 1 + 2 = 3.
        Workspace source = open("source");
        // The directory comes before the file inside it, and both operations are one commit and so
        // one revision.
        commit_at_head(source, {quenlatch_protocol::op::CreateDir{"notes", 0755},
                                quenlatch_protocol::op::Write{"notes/a.md", bytes_of("first\n"), 0644}});
        commit_at_head(source, {quenlatch_protocol::op::Write{"notes/a.md", bytes_of("second\n"), 0644}});
    }
    // Files of a daemon and of outside connections stay behind; the keys come along.
    for (const char* name : {"daemon.lock", "offline-commits.json", "hosted-drive.json", "x.tmp-1"})
        std::ofstream(workspace_of("source") / name) << "{}";
    // An empty directory among the planted names, so that leaving things behind is checked for
    // folders as well as for files.
    fs::create_directories(workspace_of("source") / "mounts");

    // The source stays open in this process, with the fork taken under it.
    Workspace source = open("source");
    const json fork = data({"boxes", "fork", "source", "Source Copy", "--activate"});
    EXPECT_EQ(fork["slug"], "source-copy");
    EXPECT_EQ(fork["description"], "Forked from Source");
    EXPECT_EQ(fork["template_id"], "blank");
    // The seeding commit and the two commits above: the fork takes over the revision number along
    // with the content.
    EXPECT_EQ(fork["revision"], 3);
    EXPECT_EQ(fork["active"], true);
    for (const char* name : {"daemon.lock", "offline-commits.json", "hosted-drive.json", "x.tmp-1", "mounts"})
        EXPECT_FALSE(fs::exists(workspace_of("source-copy") / name)) << name;
    EXPECT_TRUE(fs::exists(workspace_of("source-copy") / "keys"));
    EXPECT_TRUE(fs::exists(workspace_of("source-copy") / "box-manifest.json"));

    Workspace copy = open("source-copy");
    // A fork keeps the workspace id of its source, so the id does not tell the two boxes apart;
    // their slugs and paths do.
    EXPECT_EQ(copy.id(), source.id());
    EXPECT_EQ(tree_view(copy), tree_view(source));
    // Compared before either side commits again, while the two histories still have to be equal.
    EXPECT_EQ(value_of(copy.revisions(10)), value_of(source.revisions(10)));

    // One commit on each side after the split. Both heads then read 3 + 1 = 4 although their
    // content differs, so an equal revision number does not mean equal boxes.
    commit_at_head(copy, {quenlatch_protocol::op::Write{"only-in-copy.md", bytes_of("c\n"), 0644}});
    commit_at_head(source, {quenlatch_protocol::op::Write{"only-in-source.md", bytes_of("s\n"), 0644}});
    EXPECT_TRUE(tree_view(copy).contains("only-in-copy.md"));
    EXPECT_FALSE(tree_view(copy).contains("only-in-source.md"));
    EXPECT_FALSE(tree_view(source).contains("only-in-copy.md"));
    EXPECT_EQ(value_of(copy.status()).head_revision, 4u);
    EXPECT_EQ(value_of(source.status()).head_revision, 4u);

    const Finished missing = run({"boxes", "fork", "nothing", "X"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "not found: box 'nothing'\n");
}

TEST_F(Boxes, RenameSwitchAndTheDoctor) {
    data({"boxes", "create", "Notes", "--template", "research-readonly"});
    // The blanks around the new name are trimmed. The slug does not follow the name: the commands
    // below still find the box as "notes".
    EXPECT_EQ(data({"boxes", "rename", "notes", "  Field Notes  "})["name"], "Field Notes");
    // This request is wrong twice, with an unknown box and a blank name. The expected message
    // shows that the name is checked before the box is looked up.
    EXPECT_EQ(run({"boxes", "rename", "nothing", "   "}).err, "invalid request: box name cannot be empty\n");
    EXPECT_EQ(data({"boxes", "switch", "notes"})["active"], true);
    const json listing = data({"boxes", "list"});
    EXPECT_EQ(listing["active_box_id"], "notes");
    // The default box is listed first and loses its active mark once "notes" is switched to.
    EXPECT_EQ(listing["boxes"][0]["active"], false);
    EXPECT_EQ(listing["boxes"][1]["name"], "Field Notes");

    const json healthy = data({"boxes", "doctor", "notes"});
    EXPECT_EQ(healthy["healthy"], true);
    EXPECT_EQ(healthy["warnings"], json::array());
    EXPECT_EQ(healthy["excluded_bloat_count"], 15);
    EXPECT_EQ(healthy["bin_dir"], healthy["box"]["bin_dir"]);

    // The files go but the box stays registered. The doctor has to report this as a finding: it
    // still exits with 0, which `data()` checks, and gives a null revision instead of failing to
    // open the store.
    fs::remove_all(workspace_of("notes"));
    const json broken = data({"boxes", "doctor", "notes"});
    EXPECT_EQ(broken["healthy"], false);
    EXPECT_EQ(broken["box"]["revision"], nullptr);
    EXPECT_EQ(broken["warnings"],
              json::array({"Workspace database is not initialized yet at " + workspace_of("notes").string()}));
}

TEST_F(Boxes, DeleteStopsTheBoxDaemonFirst) {
    data({"boxes", "create", "Busy"});
    const std::string workspace = workspace_of("busy").string();
    // These steps are ASSERTs because the rest depends on them: the login has to work before
    // `status` leaves a daemon holding the workspace, and only then does daemon.lock hold the
    // process id read below.
    ASSERT_EQ(run({"--workspace", workspace, "auth", "login", "--passphrase-stdin"}, "a local owner credential\n").status, 0);
    ASSERT_EQ(run({"--workspace", workspace, "status"}).status, 0);
    ASSERT_TRUE(quenlatch_daemon::workspace_lock_held(workspace));
    const pid_t daemon = std::stoi(cli_test::read_text(fs::path(workspace) / "daemon.lock"));

    // A fork taken while the daemon holds the workspace sees its last revision.
    std::ofstream(root_ / "note.txt") << "written through the daemon\n";
    // The box was created without a template and has no seeding commit, so this write is its
    // revision 1, the number the fork must show.
    ASSERT_EQ(run({"--workspace", workspace, "write", "note.txt", "--file", (root_ / "note.txt").string()}).status, 0);
    const json fork = data({"boxes", "fork", "busy", "Busy Copy"});
    EXPECT_EQ(fork["revision"], 1);
    Workspace copy = open("busy-copy");
    EXPECT_TRUE(tree_view(copy).contains("note.txt"));

    const json deleted = data({"boxes", "delete", "busy", "--purge-files"});
    EXPECT_EQ(deleted["deleted_id"], "busy");
    EXPECT_EQ(deleted["purged_files"], true);
    EXPECT_FALSE(fs::exists(boxes_root() / "busy"));
    // The daemon was asked to go before its workspace was removed.
    for (int i = 0; i < 100 && ::kill(daemon, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Signal 0 delivers nothing and only asks whether the process exists. The loop above waits at
    // most 100 times 50 ms, about 5 seconds, for the daemon to exit; after that a process still
    // there fails the test.
    EXPECT_NE(::kill(daemon, 0), 0);
    // The default box and "busy-copy" remain: deleting a source does not touch its fork.
    EXPECT_EQ(data({"boxes", "list"})["boxes"].size(), 2u);

    const Finished refused = run({"boxes", "delete", "default"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "permission denied: cannot delete the default box\n");
}

TEST_F(Boxes, ExecRunsOnlyTheBoxToolsUnlessSystemToolsAreAllowed) {
    // The tool list holds a blank entry and a repeated one, and creating the box must still
    // succeed.
    data({"boxes", "create", "Shell", "--cli-tools", "sh, ,sh"});
    data({"boxes", "create", "Bare"});
    const std::string bin = (boxes_root() / "shell" / "bin").string();

    // The variables are expanded by the `sh` inside the box, so the output is the environment a
    // tool there gets.
    const Finished env = run({"boxes", "exec", "shell", "--", "sh", "-c",
                              "printf '%s|%s|%s' \"$PATH\" \"$QUENLATCH_WORKSPACE\" \"$OLTO_DRIVE_BOX\""});
    EXPECT_EQ(env.status, 0) << env.err;
    // PATH is the box's bin directory alone; the /usr/bin:/bin that the program itself was started
    // with is not passed on.
    EXPECT_EQ(env.out, bin + "|" + workspace_of("shell").string() + "|shell");
    EXPECT_EQ(run({"boxes", "exec", "shell", "--", "sh", "-c", "exit 3"}).status, 3);
    // A command's own exit status comes through unchanged, as the 3 above, but one killed by a
    // signal has none and is reported as 1.
    EXPECT_EQ(run({"boxes", "exec", "shell", "--", "sh", "-c", "kill -9 $$"}).status, 1);

    const Finished refused = run({"boxes", "exec", "bare", "--", "sh", "-c", "exit 0"});
    // 127 is the status shells use for a command that was not found. The box "bare" was given no
    // tools, so even `sh` is missing.
    EXPECT_EQ(refused.status, 127);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "error: command 'sh' is not installed on box 'bare' (isolated PATH: " +
                               (boxes_root() / "bare" / "bin").string() + ")\n");
    // Status 4 can only come from the script, so it proves that the system's `sh` was really run.
    const Finished allowed = run({"boxes", "exec", "bare", "--allow-system-posix", "--", "sh", "-c", "exit 4"});
    EXPECT_EQ(allowed.status, 4) << allowed.err;
    // The box's bin directory also calls back into the program itself.
    const Finished inner = run({"boxes", "exec", "bare", "--", "olto-drive", "boxes", "inspect", "bare"});
    EXPECT_EQ(inner.status, 0) << inner.err;
    // Searched as plain text, so the match depends on the blank the printed JSON has after the
    // colon.
    EXPECT_NE(inner.out.find("\"id\": \"bare\""), std::string::npos);
}

TEST_F(Boxes, ConcurrentCreatesAreAllRegistered) {
    data({"boxes", "list"});
    std::vector<Finished> finished(4);
    std::vector<std::thread> threads;
    // The results are sized beforehand, so each thread writes its own element and needs no lock.
    // The index is captured by value because the loop goes on changing it while the threads run.
    for (std::size_t i = 0; i < finished.size(); ++i)
        threads.emplace_back([&, i] { finished[i] = run({"boxes", "create", "Parallel"}); });
    for (auto& thread : threads) thread.join();
    for (const Finished& one : finished) EXPECT_EQ(one.status, 0) << one.err;

    std::set<std::string> slugs;
    const json listing = data({"boxes", "list"});
    for (const json& box : listing["boxes"]) slugs.insert(box["slug"]);
    // All four ask for the same name, so each must get a slug of its own: the first is plain and
    // the others count from 2. Which thread gets which is open, hence a set.
    EXPECT_EQ(slugs, (std::set<std::string>{"default", "parallel", "parallel-2", "parallel-3", "parallel-4"}));
    for (const char* slug : {"parallel", "parallel-2", "parallel-3", "parallel-4"})
        EXPECT_TRUE(fs::exists(workspace_of(slug) / "workspace.sqlite")) << slug;
}

TEST_F(Boxes, CreateConnectsAgentsAndTheOverviewShowsTheBox) {
    // One known agent and one unknown. The whole command is refused before anything is made, so
    // not even the boxes directory exists afterwards.
    const Finished unknown = run({"boxes", "create", "Agents", "--agents", "cursor,nope"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.err.starts_with("invalid request: unknown agent 'nope'; supported agents: ")) << unknown.err;
    EXPECT_FALSE(fs::exists(boxes_root()));

    data({"boxes", "create", "Agents", "--template", "memory-hub", "--agents", "cursor"});
    const json cursor = json::parse(cli_test::read_text(home() / ".cursor" / "mcp.json"));
    const json args = cursor["mcpServers"]["olto-drive"]["args"];
    EXPECT_EQ(args[1], workspace_of("agents").string());
    EXPECT_EQ(args.back(), "memory");

    const std::string workspace = workspace_of("agents").string();
    const Finished overview = run({"--workspace", workspace, "overview"});
    // Shut down before the ASSERT, which would leave the test at once if the overview had failed.
    run({"--workspace", workspace, "shutdown"});
    ASSERT_EQ(overview.status, 0) << overview.err;
    const json printed = json::parse(overview.out);
    EXPECT_EQ(printed["box_count"], 2);
    // The box was never switched to; it counts as active here because the command names its
    // workspace.
    EXPECT_EQ(printed["active_box"]["id"], "agents");
    EXPECT_EQ(printed["active_box"]["template_id"], "memory-hub");
    EXPECT_EQ(printed["active_box"]["mcp_tool_count"], 7);
}

TEST_F(Boxes, CustomTemplatesAndToolUpdates) {
    data({"boxes", "create", "Lean", "--template", "research-readonly"});
    // A blank entry in the list is skipped, and workspace_status, which the box already has, is
    // not added a second time.
    const json tools = data({"boxes", "tools", "lean", "--add-mcp", "memory_save, ,workspace_status",
                             "--remove-mcp", "workspace_history", "--cli-tools", "sh", "--grant-profile", "memory"});
    EXPECT_EQ(tools["mcp_tools"], json({"workspace_status", "workspace_brief", "workspace_list", "workspace_read",
                                        "memory_recall", "memory_save"}));
    EXPECT_EQ(tools["cli_tools"], json({"sh"}));
    EXPECT_EQ(tools["default_profile"], "memory");
    EXPECT_TRUE(fs::is_symlink(boxes_root() / "lean" / "bin" / "sh"));

    const json saved = data({"boxes", "save-template", "lean", "Lean Research", "--tagline", "Reads and remembers"});
    // A template's id is made from its name as a box's slug is: "Lean Research" gives
    // "lean-research".
    EXPECT_EQ(saved["id"], "lean-research");
    EXPECT_EQ(saved["builtin"], false);
    // The saved template also carries the starter files, which is why a box made from it below is
    // seeded like one from a built-in template.
    EXPECT_EQ(saved["starter_files"], json({"AGENTS.md", "sources/.gitkeep", "notes/.gitkeep"}));
    EXPECT_EQ(data({"boxes", "templates"})["templates"].size(), 9u);

    const json made = data({"boxes", "create", "From Custom", "--template", "lean-research"});
    EXPECT_EQ(made["template_id"], "lean-research");
    EXPECT_EQ(made["mcp_tools"], tools["mcp_tools"]);
    EXPECT_EQ(made["starter_files_seeded"], true);

    const json reset = data({"boxes", "tools", "lean", "--reset-template", "--cli-tools", ""});
    // The reset takes memory_save out and brings workspace_history back, so the count is six
    // before and after. The grant profile going from "memory" to "readonly" is what shows the
    // change.
    EXPECT_EQ(reset["mcp_tools"].size(), 6u);
    EXPECT_EQ(reset["cli_tools"], json::array());
    EXPECT_EQ(reset["grant_profile"], "readonly");

    // The box "From Custom" made from this template still exists; that does not stop the template
    // from being deleted.
    EXPECT_EQ(data({"boxes", "delete-template", "lean-research"})["deleted_id"], "lean-research");
    EXPECT_EQ(run({"boxes", "delete-template", "blank"}).err,
              "permission denied: cannot delete built-in template 'blank'\n");
}

TEST_F(Boxes, NamesNeverLeaveTheBoxesDirectory) {
    // Nothing of this name can be used in a slug, so the fixed slug "box" takes its place. In
    // "/etc/passwd" the leading slash is dropped and the inner one becomes a hyphen.
    EXPECT_EQ(data({"boxes", "create", "../../.."})["slug"], "box");
    EXPECT_EQ(data({"boxes", "create", "/etc/passwd"})["workspace_path"],
              (boxes_root() / "etc-passwd" / "workspace").string());
    const Finished long_name = run({"boxes", "create", std::string(300, 'a')});
    EXPECT_EQ(long_name.status, 1);
    EXPECT_EQ(long_name.err, "invalid request: box name is too long (300 bytes; at most 200)\n");
    std::set<std::string> entries;
    for (const auto& entry : fs::directory_iterator(boxes_root())) entries.insert(entry.path().filename());
    // Exactly the two accepted names have a directory: the name of 300 bytes was refused before
    // one was made.
    EXPECT_EQ(entries, (std::set<std::string>{"box", "etc-passwd"}));
}

}  // namespace
