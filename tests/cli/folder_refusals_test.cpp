// What the folder's actor may not commit costs the rest nothing, whether the
// folder is synchronized or mounted through FUSE: a burst commits its
// accepted entries in as many revisions as it would without the refused
// ones, and a folder renamed around agent instructions commits everything
// but them, telling what became of each.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "folder_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::Finished;
using cli_test::FolderSync;
using cli_test::WatchedFolder;
using cli_test::times_in;
using quenlatch_store::mount::LeftOutEntry;

// Fixtures of their own: the folder tests' suites are instantiated once, elsewhere.
class FolderRefusals : public FolderSync {};
class WatchedRefusals : public WatchedFolder {};

constexpr std::string_view kInstructionsRefused =
    "the folder's actor default-agent may not change agent instructions; mount it with `--actor local-owner` to "
    "commit ";

// `folders` folders under `where`, each with ok.txt and, with `instructions`, AGENTS.md.
void stage_burst(const fs::path& where, int folders, bool instructions) {
    for (int i = 0; i < folders; ++i) {
        const fs::path directory = where / ("p" + std::to_string(i));
        fs::create_directories(directory);
        std::ofstream(directory / "ok.txt") << "ok " << i;
        if (instructions) std::ofstream(directory / "AGENTS.md") << "agents " << i;
    }
}

std::string overview_error(const nlohmann::json& overview) {
    return overview["error"].is_string() ? overview["error"].get<std::string>() : "";
}

// A burst whose every folder holds an instruction file commits in as many
// revisions as the same burst without them, and commits the rest whole.
TEST_P(FolderRefusals, RefusedInstructionsCostABurstNoRevisions) {
    constexpr int kFolders = 300;
    stage_burst(root_ / "staged" / "with", kFolders, true);
    stage_burst(root_ / "staged" / "without", kFolders, false);

    const std::uint64_t start = head();
    shell("cp -r '" + (root_ / "staged" / "with").string() + "' with");
    EXPECT_EQ(sync(), "committed");
    const std::uint64_t with = head() - start;
    shell("cp -r '" + (root_ / "staged" / "without").string() + "' without");
    EXPECT_EQ(sync(), "committed");
    const std::uint64_t without = head() - start - with;
    EXPECT_EQ(with, without);

    const auto tree = published();
    std::vector<LeftOutEntry> expected;
    for (int i = 0; i < kFolders; ++i) {
        const std::string folder = "p" + std::to_string(i);
        EXPECT_EQ(tree.at("with/" + folder + "/ok.txt"), "file:420:ok " + std::to_string(i)) << folder;
        EXPECT_EQ(tree.at("without/" + folder + "/ok.txt"), "file:420:ok " + std::to_string(i)) << folder;
        EXPECT_FALSE(tree.contains("with/" + folder + "/AGENTS.md")) << folder;
        expected.push_back({"with/" + folder + "/AGENTS.md", std::string(kInstructionsRefused) + "it", false, false});
    }
    auto left_out = store_test::value_of(quenlatch_store::mount::read_mount_registry(kept_in())).left_out;
    std::ranges::sort(left_out, {}, &LeftOutEntry::path);
    std::ranges::sort(expected, {}, &LeftOutEntry::path);
    EXPECT_EQ(left_out, expected);
}

// A refusal the planner does not know of beforehand (a memory actor writes
// only below its own folders) is narrowed down to its entries without a
// revision for each part tried: the batch's accepted entries make one.
TEST_P(FolderRefusals, ARefusalFoundByNarrowingCostsNoRevisions) {
    ASSERT_EQ(run({"grants", "set", "default-agent", "memory"}).status, 0);
    shell("mkdir notes && for i in $(seq 0 59); do printf note$i > notes/n$i.txt; done && "
          "for i in $(seq 0 29); do printf top$i > top$i.txt; done");

    const std::uint64_t start = head();
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(head(), start + 1);

    const auto tree = published();
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(tree.at("notes/n" + std::to_string(i) + ".txt"), "file:420:note" + std::to_string(i)) << i;
    std::vector<LeftOutEntry> expected;
    for (int i = 0; i < 30; ++i) {
        const std::string name = "top" + std::to_string(i) + ".txt";
        EXPECT_FALSE(tree.contains(name)) << name;
        expected.push_back(
            {name, "memory grant profile only permits writes under memory/ or notes/ (blocked '" + name + "')", false});
    }
    auto left_out = store_test::value_of(quenlatch_store::mount::read_mount_registry(kept_in())).left_out;
    std::ranges::sort(left_out, {}, &LeftOutEntry::path);
    std::ranges::sort(expected, {}, &LeftOutEntry::path);
    EXPECT_EQ(left_out, expected);
    // Looked at again, they are refused again and nothing else commits.
    EXPECT_EQ(sync(), "committed");
    EXPECT_EQ(head(), start + 1);
}

// `mv src lib` where src/ holds hooks/: lib/ commits but its hooks/, the
// deletions below src/ commit but that of src/hooks, which the workspace
// keeps; the texts say which stays in the folder and which in the workspace.
TEST_P(WatchedRefusals, ARenameAroundInstructionsCommitsAllButThem) {
    shell("mkdir -p src/util && printf app > src/app.js && printf x > src/util/x.js");
    EXPECT_EQ(sync(), "committed");
    // Only the owner puts instructions there.
    const fs::path file = root_ / "hook.js";
    std::ofstream(file) << "hook";
    const std::vector<std::string> as_owner{"--actor", "local-owner", "--instruct"};
    std::vector<std::string> words{"mkdir", "src/hooks"};
    words.insert(words.end(), as_owner.begin(), as_owner.end());
    ASSERT_EQ(run(words).status, 0);
    words = {"write", "src/hooks/use.js", "--file", file.string()};
    words.insert(words.end(), as_owner.begin(), as_owner.end());
    const Finished written = run(words);
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(sync(), "committed");
    ASSERT_EQ(shown_in_folder("src/hooks/use.js", "hook"), "hook");

    shell("mv src lib");
    const auto left_out = [&] {
        const auto registry = quenlatch_store::mount::read_mount_registry(kept_in());
        return registry ? registry->left_out : std::vector<LeftOutEntry>{};
    };
    ASSERT_TRUE(eventually([&] { return published().contains("lib/app.js") && left_out().size() >= 2; }));

    const auto tree = published();
    EXPECT_EQ(tree.at("lib/app.js"), "file:420:app");
    EXPECT_EQ(tree.at("lib/util/x.js"), "file:420:x");
    EXPECT_FALSE(tree.contains("lib/hooks"));
    EXPECT_FALSE(tree.contains("src/app.js"));
    EXPECT_FALSE(tree.contains("src/util"));
    EXPECT_EQ(tree.at("src/hooks/use.js"), "file:420:hook");
    EXPECT_EQ(in_folder("lib/hooks/use.js"), "hook");
    EXPECT_FALSE(fs::exists(folder() / "src"));
    const LeftOutEntry held{"lib/hooks", std::string(kInstructionsRefused) + "it", false, false};
    const LeftOutEntry deleted{"src/hooks", std::string(kInstructionsRefused) + "its deletion", false, true};
    EXPECT_EQ(left_out(), (std::vector{held, deleted}));

    const std::string held_text = quenlatch_store::mount::left_out_text(held);
    const std::string deleted_text = quenlatch_store::mount::left_out_text(deleted);
    EXPECT_EQ(held_text, "entry lib/hooks is left out of the folder's commits: " + held.reason);
    EXPECT_EQ(deleted_text,
              "entry src/hooks is kept in the workspace although deleted here, its deletion left out of the "
              "folder's commits: " + deleted.reason);
    const std::string error = overview_error(overview());
    EXPECT_EQ(times_in(error, held_text), 1u) << error;
    EXPECT_EQ(times_in(error, deleted_text), 1u) << error;

    const Finished unmounted = run({"unmount", "--destination", folder().string()});
    ASSERT_EQ(unmounted.status, 0) << unmounted.err;
    // What stays in the folder is told as such; the deletion is not.
    const std::string stays = kind().native ? "they stay in " + kept_in().string() : "they stay in the folder";
    const std::size_t told_deleted = unmounted.out.find(deleted_text);
    const std::size_t told_stays = unmounted.out.find(stays);
    const std::size_t told_held = unmounted.out.find(held_text);
    ASSERT_NE(told_deleted, std::string::npos) << unmounted.out;
    ASSERT_NE(told_stays, std::string::npos) << unmounted.out;
    ASSERT_NE(told_held, std::string::npos) << unmounted.out;
    EXPECT_LT(told_deleted, told_stays) << unmounted.out;
    EXPECT_LT(told_stays, told_held) << unmounted.out;
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderRefusals, ::testing::Values(cli_test::kSynchronized, cli_test::kFuseMount),
                         [](const ::testing::TestParamInfo<cli_test::FolderKind>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(Folders, WatchedRefusals, ::testing::Values(cli_test::kSynchronized, cli_test::kFuseMount),
                         [](const ::testing::TestParamInfo<cli_test::FolderKind>& info) { return info.param.name; });

}  // namespace
