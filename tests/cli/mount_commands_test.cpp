// `mount`, `sync` and `unmount` run as the real program against the real
// daemon it starts, in a private HOME; the folder is edited with ordinary
// shell tools and watched through inotify.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <nlohmann/json.hpp>

#include "command_fixture.hpp"
#include "mount_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli_test::Finished;
using cli_test::MountCommands;

// Goes through a folder's whole life: mounted, edited from both sides, synchronized and detached.
// The steps build on each other, since each settles call must find everything done so far in both
// the folder and the head.
TEST_F(MountCommands, EditsWithShellToolsSettleIntoRevisions) {
    const Finished mounted = run({"mount", "--destination", folder().string(), "--actor", "shell-user"});
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    EXPECT_NE(mounted.out.find("\"mode\": \"synchronized-directory\""), std::string::npos) << mounted.out;

    // Each line is one chain of && commands, so a step that fails fails the test. Here a file is
    // made, copied and renamed in quick succession.
    shell("mkdir -p src/lib && printf 'alpha\\n' > src/lib/a.txt && cp src/lib/a.txt b.txt && mv b.txt c.txt");
    // Both commands replace a file by renaming a temporary one over or into its name, the way many
    // editors save.
    shell("sed -i s/alpha/omega/ src/lib/a.txt && printf saved > .notes.tmp && mv .notes.tmp notes.md");
    // The junk directories may be gone before the watcher gets to look at them; their events must
    // not keep the rest from settling.
    shell("git init -q . && mkdir -p junk/deeper && touch junk/deeper/x && rm -r junk");
    ASSERT_TRUE(settles(folder()));

    // A write through the program appears in the folder.
    std::ofstream(root_ / "note.txt") << "from the command line";
    const Finished written = run({"write", "src/from-cli.md", "--file", (root_ / "note.txt").string()});
    ASSERT_EQ(written.status, 0) << written.err;
    ASSERT_TRUE(settles(folder()));
    EXPECT_TRUE(fs::exists(folder() / "src" / "from-cli.md"));

    // Local appends racing refreshes caused by other writes: none is lost.
    std::thread appender([this] {
        // Every echo opens race.txt anew, so a refresh that put back an older copy between two of
        // them would lose lines.
        shell("for i in $(seq 1 200); do echo line-$i >> race.txt; done");
    });
    // Each write goes to a path of its own, so none of them has a reason to touch race.txt. The
    // checks here do not return early: leaving while the appender is still joinable would end the
    // whole process.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(run({"write", "other-" + std::to_string(i) + ".txt", "--file", (root_ / "note.txt").string()}).status, 0);
    // All lines must be written before the folder is compared and the lines are counted.
    appender.join();
    ASSERT_TRUE(settles(folder()));
    std::ifstream race(folder() / "race.txt");
    int lines = 0;
    for (std::string line; std::getline(race, line);) ++lines;
    // Fewer than 200 would mean a lost append, more a repeated one.
    EXPECT_EQ(lines, 200);

    const Finished synced = run({"sync", "--destination", folder().string()});
    ASSERT_EQ(synced.status, 0) << synced.err;
    EXPECT_NE(synced.out.find("\"type\": \"mount\""), std::string::npos);

    // Unmounted: plain files, no more revisions.
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_NE(unmounted.out.find("synchronized directory detached; plaintext was not deleted"), std::string::npos);
    // Taken after the detach, so a commit made while unmounting does not count as a later one.
    const std::uint64_t detached_at = head();
    shell("echo after > after.txt");
    // Outlasts the fixture's longest wait of 1000 ms, by which time a watcher still at work would
    // have committed after.txt.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(head(), detached_at);
    EXPECT_FALSE(fs::exists(folder() / ".olto-drive-mount.json"));
    EXPECT_TRUE(fs::exists(folder() / "src" / "lib" / "a.txt"));
}

TEST_F(MountCommands, AKilledDaemonPicksItsMountsUpAgain) {
    ASSERT_EQ(run({"mount", "--destination", folder().string()}).status, 0);
    shell("echo before > kept.txt");
    ASSERT_TRUE(settles(folder()));

    // SIGKILL cannot be caught, so the daemon gets no chance to detach its folders or tidy up.
    ASSERT_EQ(::kill(daemon_pid(), SIGKILL), 0);
    std::this_thread::sleep_for(300ms);
    // No daemon is watching now, so no event will report this file; it has to be found by looking
    // through the folder at the next start.
    shell("echo while-down > offline.txt");
    // Any command starts the daemon again; it commits what changed meanwhile.
    ASSERT_EQ(run({"status"}).status, 0);
    ASSERT_TRUE(settles(folder()));
    EXPECT_TRUE(fs::exists(folder() / "offline.txt"));

    // Finding offline.txt could be the work of a single scan at the start. A further edit shows
    // that the folder is being watched again, and the head must move for it; by how many revisions
    // is left open.
    const std::uint64_t before = head();
    shell("echo watched-again > again.txt");
    ASSERT_TRUE(settles(folder()));
    EXPECT_GT(head(), before);
}

// Another workspace's unmount of this one's folder is refused and leaves the
// folder as it was: its marker stays and its edits go on committing here.
TEST_F(MountCommands, AnotherWorkspaceCannotDetachTheFolder) {
    ASSERT_EQ(run({"mount", "--destination", folder().string()}).status, 0);
    shell("echo before > kept.txt");
    ASSERT_TRUE(settles(folder()));

    const fs::path other = other_workspace();
    // The other workspace shares this one's home but not its path, so the refusal has to come from
    // whom the folder belongs to.
    const Finished refused = run_at(other, {"unmount", "--destination", folder().string()});
    EXPECT_NE(refused.status, 0) << refused.out;
    EXPECT_NE(refused.err.find("directory belongs to another workspace"), std::string::npos) << refused.err;
    EXPECT_TRUE(fs::exists(folder() / ".olto-drive-mount.json"));

    // The refusal must not have stopped this workspace's side halfway: a new edit still has to
    // reach its head.
    shell("echo after > after.txt");
    const Finished synced = run({"sync", "--destination", folder().string()});
    ASSERT_EQ(synced.status, 0) << synced.err;
    ASSERT_TRUE(settles(folder()));
    EXPECT_TRUE(fs::exists(folder() / "after.txt"));
}

// Unmount says it detached a folder only when there was one to detach.
TEST_F(MountCommands, UnmountSaysDetachedOnlyWhenItDetachedSomething) {
    // The first pass does not mount, so the folder is made here for it.
    fs::create_directories(folder());
    // The order covers three states: never mounted, mounted, and already detached by the pass
    // before.
    for (const bool mounted : {false, true, false}) {
        SCOPED_TRACE(mounted ? "mounted" : "not mounted");
        if (mounted) {
            ASSERT_EQ(run({"mount", "--destination", folder().string()}).status, 0);
        }
        const Finished unmounted = run({"unmount", "--destination", folder().string()});
        ASSERT_EQ(unmounted.status, 0) << unmounted.err;
        // Comparing both messages with the flag demands exactly one of them: the detached message
        // when mounted, the other when not.
        EXPECT_EQ(unmounted.out.find("synchronized directory detached") != std::string::npos, mounted) << unmounted.out;
        EXPECT_EQ(unmounted.out.find("nothing to unmount") != std::string::npos, !mounted) << unmounted.out;
    }
}

// A commit the watcher cannot make has no one to answer: it is told in daemon.log.
TEST_F(MountCommands, ACommitTheWatcherCannotMakeIsToldInTheLog) {
    ASSERT_EQ(run({"mount", "--destination", folder().string()}).status, 0);
    // The marker becomes valid JSON of the wrong shape, and the edit beside it gives the watcher
    // something to commit. The commit then fails on the marker.
    shell("printf '[1]' > .olto-drive-mount.json && echo edited > edited.txt");
    // The text stops after the last colon, so the parser's own wording is not fixed by this test.
    const std::string expected = "edits in " + folder().string() +
                                 " were not committed: integrity check failed: invalid workspace mount registry: ";
    // The commit comes in its own time, so the log is polled. The loop ends as soon as the text is
    // there, and the full 60 seconds pass only when it stays away.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string log;
    while (log.find(expected) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        std::ifstream in(workspace() / "daemon.log");
        // The log is read whole each round and replaces the earlier text, so a line half written
        // in one round is complete in a later one.
        log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(log.find(expected), std::string::npos) << log;
}

// The watcher commits beside entries the workspace cannot hold: each is named
// once, as the topmost entry of what it holds, however many events name it,
// and the report goes when the entry goes.
TEST_F(MountCommands, TheWatcherCommitsBesideEntriesTheWorkspaceCannotHold) {
    ASSERT_EQ(run({"mount", "--destination", folder().string()}).status, 0);
    // Waits for a single path in the head's tree, because the refused entries stay in the folder
    // without ever entering the tree. The workspace is opened anew each round; an attempt that
    // fails is simply made again.
    const auto committed = [&](const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt))
                if (store_test::tree_view(*opened).contains(path)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    // An error that is null reads as an empty string, so "no error" and a message can be compared
    // the same way.
    const auto error = [&] {
        const auto shown = nlohmann::json::parse(run({"overview", "--destination", folder().string()}).out, nullptr, false);
        return shown["error"].is_string() ? shown["error"].get<std::string>() : "";
    };
    const auto logged = [&] {
        std::ifstream in(workspace() / "daemon.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto times = [](const std::string& text, const std::string& part) {
        std::size_t count = 0;
        // The search goes on one character after each match, so overlapping matches count as well:
        // "aa" is found twice in "aaa".
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    };

    // A named pipe and a reserved name written in capitals are both refused, while one.txt beside
    // them must still be committed.
    shell("mkfifo pipe && mkdir -p .GIT/objects && printf x > .GIT/objects/o && printf one > one.txt");
    ASSERT_TRUE(committed("one.txt"));
    // A second file inside .GIT causes another event below an entry already reported; it must not
    // lead to a second report.
    shell("printf y > .GIT/objects/p && printf two > two.txt");
    ASSERT_TRUE(committed("two.txt"));
    const std::string pipe = "entry pipe is left out of the folder's commits: unsupported checkout file type";
    const std::string git = "entry .GIT is left out of the folder's commits: path uses a reserved internal component";
    // Both entries are reported together, .GIT first: "." sorts before "p".
    EXPECT_EQ(error(), git + "; " + pipe);
    EXPECT_EQ(times(logged(), pipe), 1u) << logged();
    EXPECT_EQ(times(logged(), git), 1u) << logged();
    // Exactly two such lines in all also rules out a line of its own for .GIT/objects or a file in
    // it.
    EXPECT_EQ(times(logged(), "is left out"), 2u) << logged();

    shell("rm pipe && rm -r .GIT");
    // The report goes only after the watcher has handled the removal, so it is asked for
    // repeatedly until it is empty or time runs out.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!error().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(error(), "");
}

// Every start reads the list of synchronized folders; it writes the list back
// only when a folder has left it, so that a start makes no write of its own.
TEST_F(MountCommands, AStartRewritesTheFolderListOnlyWhenAFolderLeftIt) {
    const fs::path list = workspace() / "synchronized-directories.json";
    // Tells whether the list was replaced: a new file put in its place has another inode number,
    // while a start that writes nothing leaves the number as it was. 0 stands for no file.
    const auto inode = [&] {
        struct stat status {};
        return ::stat(list.c_str(), &status) == 0 ? status.st_ino : 0;
    };
    const auto text = [&] {
        std::ifstream in(list);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Stops the daemon, lets status start it, and stops it again, so the list is looked at only
    // when no daemon is at work. After the first restart with a mount, the next begins with the
    // daemon already stopped, and shutdown must succeed then too.
    const auto restart = [&] {
        ASSERT_EQ(run({"shutdown"}).status, 0);
        ASSERT_EQ(run({"status"}).status, 0);
        ASSERT_EQ(run({"shutdown"}).status, 0);
    };
    ASSERT_EQ(run({"status"}).status, 0);
    restart();
    // With no folder ever mounted, starting must not even create an empty list.
    EXPECT_FALSE(fs::exists(list));

    ASSERT_EQ(run({"mount", "--destination", folder().string()}).status, 0);
    const auto written = inode();
    // Without this check a missing file would give 0 before and after, and pass as unchanged.
    ASSERT_NE(written, 0u);
    restart();
    EXPECT_EQ(inode(), written);
    EXPECT_NE(text().find(folder().string()), std::string::npos);

    // Taking the marker away by hand makes the folder leave the list at the next start, with no
    // unmount involved.
    ASSERT_TRUE(fs::remove(folder() / ".olto-drive-mount.json"));
    restart();
    EXPECT_NE(inode(), written);
    // The file itself stays, holding an empty array.
    EXPECT_EQ(text(), "[]");
}

// `ls` prints the daemon's reply in the records' own layout, byte for byte:
// names in any script, quotation marks, a deep path, and a link target with
// a line feed, a reverse solidus and control characters (DEL is not escaped).
TEST_F(MountCommands, ListingPrintsAwkwardNamesExactly) {
    ASSERT_EQ(run({"mount", "--destination", folder().string()}).status, 0);
    // The umask fixes the modes in the listing, which prints them in decimal: directories get
    // 0755, shown as 493, and files 0644, shown as 420. The link's own mode is 0777, shown as 511.
    shell("umask 022 && mkdir -p 'ünïcødé' emoji a/b/c/d && printf x > 'quo\"te.txt' && "
          "printf x > 'ünïcødé/日本語.txt' && printf x > 'emoji/😀 smile' && printf x > a/b/c/d/deep.txt && "
          "printf x > \"it's\" && ln -s \"$(printf 'line\\nbreak \"q\" \\\\ \\001\\037\\177')\" weird-link");
    // Commits everything before the detach, so the listing does not depend on when the watcher
    // would have got to it.
    ASSERT_EQ(run({"sync", "--destination", folder().string()}).status, 0);
    ASSERT_EQ(run({"unmount", "--destination", folder().string()}).status, 0);
    const Finished listed = run({"ls"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Entries come in byte order, which puts "ü" (first byte 0xC3) after "weird-link". The link's
    // length of 20 counts the target's bytes before escaping, so the line feed is one. The raw
    // string is interrupted for DEL because escapes have no meaning inside it; an ordinary literal
    // supplies the byte.
    const std::string golden = R"({
  "type": "entries",
  "data": [
    {
      "path": "a",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 1,
      "kind": "directory",
      "mode": 493,
      "length": "0"
    },
    {
      "path": "a/b",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 1,
      "kind": "directory",
      "mode": 493,
      "length": "0"
    },
    {
      "path": "a/b/c",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 1,
      "kind": "directory",
      "mode": 493,
      "length": "0"
    },
    {
      "path": "a/b/c/d",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 1,
      "kind": "directory",
      "mode": 493,
      "length": "0"
    },
    {
      "path": "a/b/c/d/deep.txt",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 1,
      "kind": "file",
      "mode": 420,
      "length": "1",
      "content_id": "<hash>",
      "file_version": "<uuid>"
    },
    {
      "path": "emoji",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 1,
      "kind": "directory",
      "mode": 493,
      "length": "0"
    },
    {
      "path": "emoji/😀 smile",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 1,
      "kind": "file",
      "mode": 420,
      "length": "1",
      "content_id": "<hash>",
      "file_version": "<uuid>"
    },
    {
      "path": "it's",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 1,
      "kind": "file",
      "mode": 420,
      "length": "1",
      "content_id": "<hash>",
      "file_version": "<uuid>"
    },
    {
      "path": "quo\"te.txt",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 1,
      "kind": "file",
      "mode": 420,
      "length": "1",
      "content_id": "<hash>",
      "file_version": "<uuid>"
    },
    {
      "path": "weird-link",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 1,
      "kind": "symlink",
      "mode": 511,
      "length": "20",
      "content_id": "<hash>",
      "symlink": "line\nbreak \"q\" \\ \u0001\u001f)" "\x7f" R"("
    },
    {
      "path": "ünïcødé",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 1,
      "kind": "directory",
      "mode": 493,
      "length": "0"
    },
    {
      "path": "ünïcødé/日本語.txt",
      "node_id": "<id>",
      "version": "<id>",
      "node_version": 1,
      "kind": "file",
      "mode": 420,
      "length": "1",
      "content_id": "<hash>",
      "file_version": "<uuid>"
    }
  ]
}
)";
    // Ids and hashes are compared as placeholders, since generated ids differ from run to run;
    // everything else must match to the byte, spacing and the last line feed included.
    EXPECT_EQ(cli_test::masked(listed.out), golden);
}

}  // namespace
