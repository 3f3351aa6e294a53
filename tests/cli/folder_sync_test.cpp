// A folder keeps committing, whether synchronized or mounted through FUSE: a
// conflict holds back only its own edit, a link or another entry the
// workspace cannot hold is left out and told, `unmount` commits what the
// folder holds, an edit made on an older revision never lands on top of a
// newer one, and a write through a hard link commits under every name.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <ostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "folder_fixture.hpp"
#include "full_disk_fixture.hpp"
#include "support/file_text.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::Finished;
using cli_test::FolderKind;
using cli_test::FolderOnFullDisk;
using cli_test::FolderSync;
using cli_test::FolderTest;
using cli_test::WatchedFolder;
using cli_test::kFuseMount;
using cli_test::kSynchronized;
using cli_test::times_in;
using store_test::FlatTree;

// An entry the workspace cannot hold, as ordinary programs make one: the
// shell line that makes it in the folder, its name there, and how the
// report names it and why.
struct Unholdable {
    std::string make;
    std::string name;
    std::string shown;
    std::string reason;
};

// "deep/deep/...": one level more than a workspace path may have.
std::string too_deep() {
    std::string path = "deep";
    for (int level = 1; level < 65; ++level) path += "/deep";
    return path;
}

const std::vector<Unholdable>& unholdable() {
    static const std::vector<Unholdable> table = {
        {"mkfifo pipe", "pipe", "pipe", "unsupported checkout file type"},
        {"mknod device c 1 3", "device", "device", "unsupported checkout file type"},
        {"printf x > \"$(printf 'caf\\351')\"", "caf\351", "caf\xEF\xBF\xBD", "checkout filenames must be UTF-8"},
        {"printf x > 'back\\slash'", "back\\slash", "back\\\\slash", "path must be a relative UTF-8 path"},
        {"printf x > \"$(printf 'new\\nline')\"", "new\nline", "new\\nline", "path uses a reserved internal component"},
        {"printf x > \"$(printf 'tab\\tname')\"", "tab\tname", "tab\\tname", "path uses a reserved internal component"},
        {"printf x > \"$(printf 'bell\\007')\"", "bell\007", "bell\\x07", "path uses a reserved internal component"},
        {"printf x > \"$(printf 'next\\302\\205line')\"", "next\302\205line", "next\\u0085line",
         "path uses a reserved internal component"},
        {"mkdir .GIT && printf x > .GIT/config", ".GIT", ".GIT", "path uses a reserved internal component"},
        {"mkdir -p " + too_deep() + "/below && printf x > " + too_deep() + "/below/f.txt", too_deep(), too_deep(),
         "path exceeds maximum depth"},
    };
    return table;
}

// A Unix socket left in the folder, as a server that ended leaves one.
void leave_socket(const fs::path& path) {
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
    ::close(server);
}

TEST_P(FolderSync, AConflictHoldsBackOnlyTheCollidingEditUntilItIsResolved) {
    const std::string conflict = held_edit();

    // The rest of the folder commits; the held edit stays in the folder and
    // is not held again by every later sync.
    shell("printf new > b.txt && mkdir -p d && printf deep > d/c.txt");
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(sync(), "committed");
    FlatTree head = published();
    EXPECT_EQ(head["b.txt"], "file:420:new");
    EXPECT_EQ(head["d/c.txt"], "file:420:deep");
    EXPECT_EQ(head["a.txt"], "file:420:theirs");
    EXPECT_EQ(in_folder("a.txt"), "mine");
    EXPECT_EQ(open_conflicts(), 1u);

    // Resolved: the folder shows the outcome and commits as before.
    const fs::path merged = root_ / "merged.txt";
    std::ofstream(merged) << "merged";
    const Finished resolved = run({"resolve", conflict, "--path", "a.txt", "--file", merged.string()});
    ASSERT_EQ(resolved.status, 0) << resolved.err;
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(shown_in_folder("a.txt", "merged"), "merged");
    shell("printf later > a.txt && printf more > e.txt");
    EXPECT_EQ(sync(), "committed");
    head = published();
    EXPECT_EQ(head["a.txt"], "file:420:later");
    EXPECT_EQ(head["e.txt"], "file:420:more");
    EXPECT_TRUE(settles(folder()));
    EXPECT_EQ(open_conflicts(), 0u);
}

TEST_P(FolderSync, ADiscardedConflictGivesTheFolderTheHeadBack) {
    const std::string conflict = held_edit();
    ASSERT_EQ(run({"conflicts", "--discard", conflict}).status, 0);
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(shown_in_folder("a.txt", "theirs"), "theirs");
    shell("printf again > a.txt");
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(published()["a.txt"], "file:420:again");
    EXPECT_EQ(open_conflicts(), 0u);
}

TEST_P(FolderSync, ALinkTheWorkspaceCannotHoldIsLeftOutAndToldOnce) {
    shell("mkdir -p d real && printf one > d/f.txt && printf two > real/g.txt");
    EXPECT_EQ(sync(), "committed");

    // A link out of the workspace, and a committed folder replaced by a link.
    shell("ln -s /etc/passwd pw && rm -r d && ln -s real d && printf kept > other.txt");
    EXPECT_EQ(sync(), "committed");
    shell("printf more > more.txt");
    EXPECT_EQ(sync(), "committed");

    FlatTree head = published();
    EXPECT_FALSE(head.contains("pw"));
    EXPECT_EQ(head["d"], "link:real");
    EXPECT_FALSE(head.contains("d/f.txt"));
    EXPECT_EQ(head["other.txt"], "file:420:kept");
    EXPECT_EQ(head["more.txt"], "file:420:more");
    EXPECT_EQ(fs::read_symlink(folder() / "pw"), "/etc/passwd");

    const auto shown = overview();
    const std::string told = "link pw is left out of the folder's commits: symlink escapes the workspace root";
    EXPECT_EQ(shown["error"], told) << shown.dump();
    EXPECT_EQ(times_in(logged(), told), 1u) << logged();

    // Gone from the folder, gone from the report.
    shell("rm pw");
    EXPECT_EQ(sync(), "committed");
    const auto cleared = overview();
    EXPECT_TRUE(cleared["error"].is_null()) << cleared.dump();
}

TEST_P(FolderSync, EntriesTheWorkspaceCannotHoldAreLeftOutAndToldOnce) {
    for (const auto& entry : unholdable()) shell(entry.make);
    leave_socket(folder() / "socket");
    shell("mkdir -p kept && printf kept > kept/file.txt");
    EXPECT_EQ(sync(), "committed");
    shell("printf more > more.txt");
    EXPECT_EQ(sync(), "committed");

    // The rest commits; each stays in the folder, and only what the
    // workspace can hold of the deep tree is published.
    FlatTree head = published();
    EXPECT_EQ(head["kept/file.txt"], "file:420:kept");
    EXPECT_EQ(head["more.txt"], "file:420:more");
    const std::string deepest_held = too_deep().substr(0, too_deep().rfind('/'));
    EXPECT_EQ(head[deepest_held], "dir");
    for (const auto& [path, entry] : head)
        EXPECT_TRUE(path.starts_with("kept") || path == "more.txt" || deepest_held.starts_with(path)) << path;
    std::vector<Unholdable> all = unholdable();
    all.push_back({"", "socket", "socket", "unsupported checkout file type"});
    struct stat status {};
    for (const auto& entry : all) EXPECT_EQ(::lstat((folder() / entry.name).c_str(), &status), 0) << entry.name;

    // Each is kept left out in the marker; the overview's "error" and, once,
    // the log name the first few of them and count the rest.
    const auto registry = quenlatch_store::mount::read_mount_registry(kept_in());
    ASSERT_TRUE(registry) << registry.error().to_string();
    std::multiset<std::string> kept;
    for (const auto& entry : registry->left_out) kept.insert(quenlatch_store::mount::left_out_text(entry));
    for (const auto& entry : all) {
        const std::string told = "entry " + entry.shown + " is left out of the folder's commits: " + entry.reason;
        EXPECT_EQ(kept.count(told), 1u) << told;
    }
    const auto shown = overview();
    const std::string error = shown["error"].is_string() ? shown["error"].get<std::string>() : "";
    EXPECT_EQ(error, quenlatch_store::mount::left_out_texts(registry->left_out)) << shown.dump();
    EXPECT_NE(error.find("; and " + std::to_string(all.size() - quenlatch_store::mount::kLeftOutNamed) +
                               " more entries are left out"), std::string::npos);
    EXPECT_EQ(times_in(logged(), error), 1u) << logged();

    // Gone from the folder, gone from the report.
    for (const auto& entry : all) fs::remove_all(folder() / entry.name);
    EXPECT_EQ(sync(), "committed");
    const auto cleared = overview();
    EXPECT_TRUE(cleared["error"].is_null()) << cleared.dump();
}

// An agent's folder does not change agent instructions: what its actor may
// not write is left out and told with what to do, and the rest commits. The
// unmount names what stays behind and where; mounted again as the owner, the
// folder commits it.
TEST_P(FolderSync, EntriesTheActorMayNotWriteAreLeftOutUntilMountedAsTheOwner) {
    shell("mkdir -p src/hooks .claude skills/x && printf agents > AGENTS.md && printf claude > CLAUDE.md && "
          "printf hook > src/hooks/useThing.js && printf app > src/app.js && printf set > .claude/settings.json && "
          "printf skill > skills/x/SKILL.md && printf notes > notes.txt");
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(sync(), "committed");
    FlatTree head = published();
    EXPECT_EQ(head["src/app.js"], "file:420:app");
    EXPECT_EQ(head["notes.txt"], "file:420:notes");
    const std::vector<std::string> refused = {".claude", "AGENTS.md", "CLAUDE.md", "skills", "src/hooks"};
    for (const auto& path : refused) EXPECT_FALSE(head.contains(path)) << path;
    EXPECT_EQ(in_folder("AGENTS.md"), "agents");

    const auto shown = overview();
    const std::string error = shown["error"].is_string() ? shown["error"].get<std::string>() : "";
    const std::string log = logged();
    for (const auto& path : refused) {
        const std::string told = "entry " + path +
                                 " is left out of the folder's commits: the folder's actor default-agent may not "
                                 "change agent instructions; mount it with `--actor local-owner` to commit it";
        EXPECT_EQ(times_in(error, told), 1u) << told << "\n" << shown.dump();
        EXPECT_EQ(times_in(log, told), 1u) << told << "\n" << log;
    }
    // Named in the folder the user edits, a native mount's backing directory never.
    EXPECT_EQ(times_in(log, " (in " + folder().string() + ")"), 1u) << log;

    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    for (const auto& path : refused)
        EXPECT_NE(unmounted.out.find("entry " + path + " is left out"), std::string::npos) << unmounted.out;
    const std::string kept_in_text = kind().native ? kept_in().string() : "they stay in the folder";
    EXPECT_NE(unmounted.out.find(kept_in_text), std::string::npos) << unmounted.out;

    std::vector<std::string> words = kind().mount;
    words.insert(words.end(), {"--actor", "local-owner", "--destination", folder().string()});
    const Finished mounted = run(std::move(words));
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    head = published();
    EXPECT_EQ(head["AGENTS.md"], "file:420:agents");
    EXPECT_EQ(head["CLAUDE.md"], "file:420:claude");
    EXPECT_EQ(head["src/hooks/useThing.js"], "file:420:hook");
    EXPECT_EQ(head[".claude/settings.json"], "file:420:set");
    EXPECT_EQ(head["skills/x/SKILL.md"], "file:420:skill");
    EXPECT_EQ(shown_in_folder("AGENTS.md", "agents"), "agents");
    const auto cleared = overview();
    EXPECT_TRUE(cleared["error"].is_null()) << cleared.dump();

    if (kind().native) {
        // Unmounted again, its files are the folder's own under a synchronized mount too.
        ASSERT_EQ(run({"unmount", "--destination", folder().string()}).status, 0);
        const Finished synchronized = run({"mount", "--destination", folder().string()});
        ASSERT_EQ(synchronized.status, 0) << synchronized.err;
        EXPECT_EQ(in_folder("AGENTS.md"), "agents");
        EXPECT_EQ(in_folder("src/app.js"), "app");
        EXPECT_FALSE(fs::exists(kept_in()));
    }
}

// Two names of one workspace path (the same letters composed and
// decomposed, as a file copied from another system beside one typed here):
// the composed one is kept, run after run, and the other is left out and
// told; twin directories are never merged.
TEST_P(FolderSync, TheOtherNameOfOneWorkspacePathIsLeftOutAndTold) {
    const std::string composed = "caf\303\251.txt";
    const std::string decomposed = "cafe\314\201.txt";
    const std::string directory = "R\303\251sum\303\251";
    const std::string twin_directory = "Re\314\201sume\314\201";
    std::ofstream(folder() / decomposed) << "decomposed";
    std::ofstream(folder() / composed) << "composed";
    fs::create_directory(folder() / directory);
    std::ofstream(folder() / directory / "a.txt") << "a";
    fs::create_directory(folder() / twin_directory);
    std::ofstream(folder() / twin_directory / "b.txt") << "b";
    std::ofstream(folder() / "other.txt") << "other";
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(sync(), "committed");
        const FlatTree head = published();
        EXPECT_EQ(head.at(composed), "file:420:composed");
        EXPECT_EQ(head.at(directory + "/a.txt"), "file:420:a");
        EXPECT_FALSE(head.contains(directory + "/b.txt"));
        EXPECT_EQ(head.at("other.txt"), "file:420:other");
    }
    const auto shown = overview();
    const std::string error = shown["error"].is_string() ? shown["error"].get<std::string>() : "";
    const std::string log = logged();
    for (const auto& name : {"cafe\\u0301.txt", "Re\\u0301sume\\u0301"}) {
        const std::string told = std::string("entry ") + name +
                                 " is left out of the folder's commits: the folder holds this name also in another "
                                 "Unicode form, and the workspace keeps that one; rename or remove one of them";
        EXPECT_EQ(times_in(error, told), 1u) << told << "\n" << shown.dump();
        EXPECT_EQ(times_in(log, told), 1u) << told << "\n" << log;
    }
    EXPECT_EQ(in_folder(twin_directory + "/b.txt"), "b");

    // The kept name gone, the other is the file's only name and commits.
    fs::remove(folder() / composed);
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(published()[composed], "file:420:decomposed");
    const auto after = overview();
    EXPECT_EQ(after.dump().find("cafe"), std::string::npos) << after.dump();
}

TEST_P(FolderSync, UnmountCommitsBesideAnEntryTheWorkspaceCannotHold) {
    shell("mkfifo pipe && mkdir .GIT && printf late > late.txt");
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_NE(unmounted.out.find(kind().unmounted_text), std::string::npos) << unmounted.out;
    EXPECT_EQ(published()["late.txt"], "file:420:late");
    const Finished mounted = mount();
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    EXPECT_EQ(shown_in_folder("late.txt", "late"), "late");
}

TEST_P(FolderSync, UnmountCommitsTheLastEditsAndTheFolderMountsAgain) {
    shell("printf late > late.txt");
    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    EXPECT_NE(unmounted.out.find(kind().unmounted_text), std::string::npos) << unmounted.out;
    EXPECT_EQ(published()["late.txt"], "file:420:late");

    // Detached (and, left as plain files, edited), mounted again: the edit
    // made meanwhile commits, and the folder follows the head again.
    if (!kind().native) shell("printf offline > offline.txt");
    write_elsewhere("remote.txt", "from elsewhere");
    const Finished mounted = mount();
    ASSERT_EQ(mounted.status, 0) << mounted.err;
    if (!kind().native) {
        EXPECT_EQ(published()["offline.txt"], "file:420:offline");
    }
    EXPECT_EQ(shown_in_folder("remote.txt", "from elsewhere"), "from elsewhere");
    shell("printf synced > synced.txt");
    EXPECT_EQ(sync(), "committed");
    EXPECT_TRUE(settles(folder()));
}

// A person's edit that no scan of the folder saw before someone else
// committed the same file (made here through a name outside the folder, so
// that no event of the folder names it): the refresh after that commit
// leaves the file, and the edit is held as a conflict instead of landing on
// top of the other commit later.
TEST_P(WatchedFolder, AnEditMadeOnAnOlderRevisionIsHeldNotCommittedOnTop) {
    shell("printf base > shared.txt");
    ASSERT_TRUE(eventually([&] { return published()["shared.txt"] == "file:420:base"; }));
    const fs::path person = root_ / "person.txt";
    fs::create_hard_link(kept_in() / "shared.txt", person);
    std::ofstream(person) << "mine";

    write_elsewhere("shared.txt", "theirs");
    const std::uint64_t agent = head();
    const auto refreshed = [&] {
        const auto registry = quenlatch_store::mount::read_mount_registry(kept_in());
        return registry && registry->revision >= agent;
    };
    ASSERT_TRUE(eventually(refreshed));
    EXPECT_EQ(sync(), "committed");  // a walk of the whole folder
    EXPECT_EQ(published()["shared.txt"], "file:420:theirs");
    EXPECT_EQ(test_support::read_file_text(person), "mine");
    EXPECT_EQ(open_conflicts(), 1u);
}

// A write through one name of a file with two commits under both, whether
// the events name that name (a synchronized folder) or the first one (the
// FUSE helper opens every name of a file through the first).
TEST_P(WatchedFolder, AWriteThroughAHardLinkCommitsUnderEveryName) {
    shell("printf 'v1\\n' > a.txt");
    ASSERT_TRUE(eventually([&] { return published()["a.txt"] == "file:420:v1\n"; }));
    shell("ln a.txt b.txt");
    ASSERT_TRUE(eventually([&] { return published()["b.txt"] == "file:420:v1\n"; }));
    shell("printf 'v2\\n' >> b.txt");
    const auto both = [&] {
        const FlatTree head = published();
        return head.contains("a.txt") && head.at("a.txt") == "file:420:v1\nv2\n" && head.contains("b.txt") &&
               head.at("b.txt") == "file:420:v1\nv2\n";
    };
    EXPECT_TRUE(eventually(both)) << published()["a.txt"] << " / " << published()["b.txt"];
}

// A program rewriting a file in place, one byte value per pass with short
// pauses, while the folder commits at its longest wait: every revision
// holds the bytes of one pass, never parts of several.
TEST_P(WatchedFolder, EveryCommittedStateOfAFileBeingRewrittenIsOneItHad) {
    constexpr std::size_t kSize = 16 << 20;
    constexpr std::size_t kChunk = 64 << 10;
    const std::string name = "rewritten.bin";
    std::ofstream(folder() / name) << std::string(kSize, '\0');
    ASSERT_TRUE(eventually([&] { return published()[name].size() == kSize + 9; }));
    const std::uint64_t first = head();

    const int file = ::open((folder() / name).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(file, 0) << std::strerror(errno);
    constexpr int kPasses = 120;
    for (int pass = 1; pass <= kPasses; ++pass) {
        const std::string bytes(kChunk, static_cast<char>(pass));
        for (std::size_t at = 0; at < kSize; at += kChunk)
            ASSERT_EQ(::pwrite(file, bytes.data(), kChunk, static_cast<off_t>(at)), static_cast<ssize_t>(kChunk));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(file);
    const std::string last = "file:420:" + std::string(kSize, static_cast<char>(kPasses));
    ASSERT_TRUE(eventually([&] { return published()[name] == last; }));

    auto opened = quenlatch_store::sqlite::Workspace::open(workspace(), std::nullopt);
    ASSERT_TRUE(opened.has_value());
    const std::uint64_t end = store_test::value_of(opened->status()).head_revision;
    RecordProperty("revisions", static_cast<int>(end - first));
    for (std::uint64_t revision = first; revision <= end; ++revision) {
        const std::string held = store_test::tree_view(*opened, revision)[name];
        ASSERT_EQ(held.size(), kSize + 9) << revision;
        std::set<unsigned char> passes;
        for (std::size_t at = 9; at < held.size(); at += 4096) passes.insert(static_cast<unsigned char>(held[at]));
        EXPECT_EQ(passes.size(), 1u) << "revision " << revision << " holds parts of " << passes.size() << " passes";
    }
}

TEST_P(FolderOnFullDisk, AFailedCommitIsShownAndToldOnceUntilCommitsResume) {
    const std::string failed(kNotCommitted);
    const std::string error = fail_a_commit();
    // Named as the folder the user edits, a mount's hidden backing folder never.
    EXPECT_TRUE(error.starts_with("edits in " + folder().string() + failed)) << error;

    // Several tries later, each failure is in the log once.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    std::map<std::string, int> told;
    std::istringstream log(logged());
    for (std::string line; std::getline(log, line);)
        if (const std::size_t at = line.find("edits in "); at != std::string::npos && line.find(failed) != std::string::npos)
            ++told[line.substr(at)];
    EXPECT_FALSE(told.empty()) << logged();
    for (const auto& [text, times] : told) EXPECT_EQ(times, 1) << text;

    // Space again: the edit commits without another one, and the report goes.
    fs::remove(filler());
    EXPECT_TRUE(error_when([](const nlohmann::json& shown) { return shown.is_null(); }).empty());
    EXPECT_TRUE(published().contains("big.bin"));
    EXPECT_EQ(published()["before.txt"], "file:420:before");
}

TEST_P(FolderOnFullDisk, AnExplicitSyncThatCommitsEndsTheFailureShown) {
    const std::string error = fail_a_commit();
    ASSERT_NE(error.find(kNotCommitted), std::string::npos) << error;
    // A few tries later the daemon's next one is seconds away: the explicit
    // sync is what ends the failure here.
    std::this_thread::sleep_for(std::chrono::seconds(4));

    fs::remove(filler());
    EXPECT_EQ(sync(), "committed");
    EXPECT_TRUE(overview()["error"].is_null()) << overview()["error"];
    EXPECT_TRUE(published().contains("big.bin"));
}

// With no room left even for the log, the failure reads as the full disk it
// is in either kind of folder, and the log tells it once there is room.
TEST_P(FolderOnFullDisk, AFailureTheLogHadNoRoomForIsToldOnceThereIsRoom) {
    const std::string error = fail_a_commit(false);
    const std::string full = "were not committed: workspace is unavailable: No space left on device (os error 28)";
    EXPECT_NE(error.find(full), std::string::npos) << error;

    fs::remove(filler());
    EXPECT_TRUE(error_when([](const nlohmann::json& shown) { return shown.is_null(); }).empty());
    EXPECT_TRUE(published().contains("big.bin"));
    EXPECT_NE(logged().find(full), std::string::npos) << logged();
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderOnFullDisk, ::testing::Values(kSynchronized, kFuseMount),
                         [](const ::testing::TestParamInfo<FolderKind>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Folders, WatchedFolder, ::testing::Values(kSynchronized, kFuseMount),
                         [](const ::testing::TestParamInfo<FolderKind>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Folders, FolderSync, ::testing::Values(kSynchronized, kFuseMount),
                         [](const ::testing::TestParamInfo<FolderKind>& info) { return info.param.name; });

}  // namespace
