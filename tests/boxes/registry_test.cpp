// The registry file, the operations on it, and the bin directory, in a
// private directory; the end-to-end tests of the commands are in tests/cli.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "boxes/registry.hpp"
#include "../store/test_support.hpp"

namespace {

namespace boxes = quenlatch_store::boxes;
namespace bt = quenlatch_store::box_templates;
namespace fs = std::filesystem;
using quenlatch_protocol::ErrorKind;
using Strings = std::vector<std::string>;

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Strings names_in(const fs::path& directory) {
    Strings names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no particular order, so they are sorted to make
    // comparisons with a fixed list stable.
    std::ranges::sort(names);
    return names;
}

// Everything lives under one temporary directory, which also plays the home. The registry file and
// the boxes root sit side by side in its "q" folder.
class Registry : public ::testing::Test {
protected:
    // The result is dereferenced unchecked, so a test that expects a refusal calls load_at itself.
    boxes::BoxRegistry load() { return *boxes::BoxRegistry::load_at(file(), home()); }
    fs::path home() const { return dir_.path(); }
    fs::path file() const { return dir_.path() / "q" / "reg.json"; }
    fs::path root() const { return dir_.path() / "q" / "boxes"; }

    store_test::TempDir dir_;
};

TEST_F(Registry, FirstLoadWritesTheDefaultBoxPrivately) {
    {
        // Loading alone must create the file examined below; nothing here calls save.
        const auto registry = load();
        ASSERT_EQ(registry.boxes().size(), 1u);
        const auto& box = registry.boxes().front();
        EXPECT_EQ(box.id, "default");
        EXPECT_EQ(box.name, "Personal Drive");
        EXPECT_EQ(box.workspace_path, (home() / ".quenlatch" / "workspace").string());
        EXPECT_EQ(box.mount_path, (home() / "OltoDrive").string());
        EXPECT_EQ(registry.active_box_id(), "default");
        EXPECT_EQ(registry.boxes_root(), root());
    }
    struct stat status {};
    ASSERT_EQ(::stat(file().c_str(), &status), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_NE(read_text(file()).find("\"description\": null"), std::string::npos);
    EXPECT_FALSE(read_text(file()).ends_with("\n"));
}

TEST_F(Registry, DamagedFileIsReportedAndKept) {
    fs::create_directories(file().parent_path());
    // One text is not JSON at all, the other is valid JSON that lists no box. Both are refused and
    // left byte for byte as they were, so the user's data can still be repaired by hand.
    for (const char* damaged : {"", R"({"boxes": []})"}) {
        std::ofstream(file()) << damaged;
        const auto loaded = boxes::BoxRegistry::load_at(file(), home());
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind(), ErrorKind::Integrity);
        EXPECT_TRUE(loaded.error().message().starts_with("invalid boxes registry " + file().string() + ": "));
        EXPECT_EQ(read_text(file()), damaged);
    }
    // An active id that names only a slug is replaced by the first entry's id.
    std::ofstream(file()) << R"({"active_box_id": "s", "extra": 1, "boxes": [
        {"id": "a", "name": "A", "slug": "s", "workspace_path": "/w", "mount_path": "/m", "created_at": "t"}]})";
    // This load also writes the repaired registry back, which is why the unknown "extra" key is
    // gone from the file on the next line without a call to save.
    EXPECT_EQ(load().active_box_id(), "a");
    EXPECT_EQ(read_text(file()).find("extra"), std::string::npos);
}

TEST_F(Registry, HandEditedSlugsNeverReachOutsideTheBoxesDirectory) {
    fs::create_directories(file().parent_path());
    // Seen from the boxes root q/boxes, the slug ../../victim leads exactly here, so an operation
    // that followed it would touch this folder.
    fs::create_directories(dir_.path() / "victim" / "bin");
    std::ofstream(file()) << R"({"active_box_id": "default", "boxes": [
        {"id": "default", "name": "D", "slug": "default", "workspace_path": "/w", "mount_path": "/m", "created_at": "t"},
        {"id": "evil", "name": "E", "slug": "../../victim", "workspace_path": "/nowhere", "mount_path": "/m2",
         "created_at": "t"}]})";
    // The hand-edited entry does not stop the registry from loading. The refusal comes later, from
    // the operations that need the box's folder.
    auto registry = load();
    for (const auto& refused : {registry.doctor("evil", std::nullopt).error(),
                                registry.remove("evil", false).error(),
                                registry.ensure_box_bin_dir("evil", std::nullopt).error()}) {
        EXPECT_EQ(refused.kind(), ErrorKind::Invalid);
        EXPECT_EQ(refused.message(), "box slug '../../victim' is not one plain name inside the boxes directory " +
                                         root().string());
    }
    EXPECT_TRUE(fs::exists(dir_.path() / "victim" / "bin"));
    // The refused removal must not drop the entry either, and a status query still answers for
    // such a box, only without a bin directory.
    EXPECT_EQ(registry.boxes().size(), 2u);
    EXPECT_FALSE(registry.status_of(registry.boxes()[1]).bin_dir);
}

TEST_F(Registry, NamesSlugsAndMountFolders) {
    auto registry = load();
    const auto first = registry.create_with_options("Research", {});
    ASSERT_TRUE(first) << first.error().message();
    // A folder on disk blocks its slug even when no registered box owns it: "research" is taken by
    // the first box and "research-2" by this folder, so the next free slug is "research-3".
    fs::create_directories(root() / "research-2");
    EXPECT_EQ(registry.unique_slug("Research"), "research-3");
    // A description of blanks is stored as no description at all.
    const auto second = registry.create_with_options("Research", {.description = std::string("  ")});
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second->slug, "research-3");
    EXPECT_FALSE(second->description);
    EXPECT_EQ(first->mount_path, (home() / "OltoDrive-research").string());
    EXPECT_EQ(second->mount_path, (home() / "OltoDrive-research-3").string());
    EXPECT_EQ(registry.create_with_options("Other", {.mount = first->mount_path}).error().message(),
              "mount path '" + first->mount_path + "' is already assigned to another box");
    // The tilde is expanded against the home given to load_at.
    EXPECT_EQ(registry.create_with_options("Tilde", {.mount = std::string("~/Boxes/x")})->mount_path,
              (home() / "Boxes/x").string());
    // A box made with no template, tools or profile has no manifest.
    EXPECT_FALSE(fs::exists(root() / "research/workspace/box-manifest.json"));
    EXPECT_EQ(first->template_name, "All Tools (Legacy)");
    EXPECT_EQ(first->revision, std::optional<std::uint64_t>(0));
    // Creating boxes does not switch to them.
    EXPECT_EQ(registry.active_box_id(), "default");
}

TEST_F(Registry, FailedCreationLeavesNothingBehind) {
    auto registry = load();
    EXPECT_EQ(registry.create_with_options("x", {.template_id = std::string("nope")}).error().message(),
              "box template 'nope'");
    // A tool list that is given but empty is an error, whereas leaving the option out makes a box
    // without a manifest, as in the test above. Both refusals here come before the boxes root is
    // created.
    EXPECT_EQ(registry.create_with_options("x", {.mcp_tools = Strings{}}).error().message(),
              "at least one MCP tool must be enabled on a box");
    EXPECT_FALSE(fs::exists(root()));

    // The registry cannot be replaced: the box is fully built, then removed, never registered.
    fs::remove(file());
    // A directory that is not empty cannot be replaced by a file, so saving the registry fails
    // after the box's folders have been made.
    fs::create_directories(file() / "occupied");
    const auto failed = registry.create_with_options("Doomed", {.template_id = std::string("memory-hub")});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), ErrorKind::Unavailable);
    // The boxes root itself stays, since listing a missing directory would throw; only the box's
    // own folder is gone.
    EXPECT_EQ(names_in(root()), Strings{});
    EXPECT_EQ(registry.boxes().size(), 1u);
}

TEST_F(Registry, ToolUpdatesAndTheirRefusals) {
    auto registry = load();
    ASSERT_TRUE(registry.create_with_options("Vault", {.template_id = std::string("blank")}));
    const std::string before = read_text(root() / "vault/workspace/box-manifest.json");
    // These are the five tools of the "blank" template, so the update would leave none. The
    // manifest text taken before shows that neither refused update wrote anything.
    const auto all = registry.update_tools(
        "vault", {.remove_mcp = {"workspace_status", "workspace_list", "workspace_read", "memory_save", "memory_recall"}});
    EXPECT_EQ(all.error().message(), "cannot remove all MCP tools; at least one MCP tool must remain enabled");
    EXPECT_TRUE(registry.update_tools("vault", {.remove_mcp = {"not_a_tool"}}).error().message().starts_with(
        "unknown MCP tool 'not_a_tool'"));
    EXPECT_EQ(read_text(root() / "vault/workspace/box-manifest.json"), before);

    // memory_save is already enabled and is not added twice, so five tools grow to six, with
    // hosted_status at the end.
    const auto updated = registry.update_tools(
        "vault", {.add_mcp = {"memory_save", "hosted_status"}, .cli_tools = Strings{"sh"}, .grant_profile = "owner"});
    ASSERT_TRUE(updated) << updated.error().message();
    EXPECT_EQ(updated->mcp_tools.back(), "hosted_status");
    EXPECT_EQ(updated->mcp_tools.size(), 6u);
    EXPECT_EQ(updated->cli_tools, Strings{"sh"});
    EXPECT_EQ(updated->default_profile, std::optional<std::string>("owner"));

    // The reset undoes the update above in full: hosted_status, the sh tool and the owner profile
    // all give way to the template's values.
    const auto reset = registry.update_tools("vault", {.reset_template = true});
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->mcp_tools.size(), 5u);
    EXPECT_EQ(reset->grant_profile, "memory");
    EXPECT_TRUE(reset->starter_files_seeded);
    // Only the program's own link: the template offers no command-line tools.
    EXPECT_EQ(names_in(root() / "vault/bin"), Strings{"olto-drive"});
}

TEST(BinDirectory, RebuiltFromNothing) {
    store_test::TempDir dir;
    const fs::path bin = dir.path() / "bin";
    // A directory, a plain file and a dangling link stand for the kinds of leftovers a rebuild has
    // to clear.
    fs::create_directories(bin / "stale-dir");
    std::ofstream(bin / "stray") << "x";
    fs::create_symlink("/nowhere", bin / "old-link");
    // The repeated "sh" yields one check, so two remain in the order given. The missing tool is
    // reported but gets no link, and the last argument is what the olto-drive link points to.
    const auto checks = bt::sync_box_bin_dir(bin, {"sh", "no-such-tool-anywhere", "sh"}, dir.path(),
                                             fs::path("/bin/sh"));
    ASSERT_TRUE(checks) << checks.error().message();
    EXPECT_EQ(names_in(bin), (Strings{"olto-drive", "sh"}));
    ASSERT_EQ(checks->size(), 2u);
    EXPECT_TRUE((*checks)[0].found && (*checks)[0].shimmed);
    EXPECT_EQ(fs::read_symlink(bin / "sh").string(), *(*checks)[0].resolved_path);
    EXPECT_FALSE((*checks)[1].found || (*checks)[1].shimmed || (*checks)[1].resolved_path);
    EXPECT_EQ(fs::read_symlink(bin / "olto-drive"), "/bin/sh");
    EXPECT_EQ(fs::status(bin).permissions(), fs::perms(0755));

    // Refused names touch nothing.
    EXPECT_FALSE(bt::sync_box_bin_dir(bin, {"../sh"}, dir.path(), std::nullopt));
    EXPECT_EQ(names_in(bin), (Strings{"olto-drive", "sh"}));
}

}  // namespace
