// Built-in and custom templates, their starter files, and the box manifest file.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "boxes/catalogue.hpp"
#include "boxes/template_store.hpp"
#include "boxes/templates.hpp"
#include "../store/test_support.hpp"

namespace {

namespace bt = quenlatch_store::box_templates;
namespace fs = std::filesystem;
using quenlatch_protocol::ErrorKind;
using Strings = std::vector<std::string>;

// std::getline drops the line ends, and a final newline adds no empty line, so indexes below count
// from 0 for the first line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Builds the manifest a fresh box of this template would have; the last field says its starter
// files are not yet written.
bt::BoxManifest manifest_of(const bt::BoxTemplate& tpl) {
    return {tpl.id, tpl.name, tpl.grant_profile, tpl.mcp_tools, tpl.cli_tools, false};
}

TEST(BuiltinTemplates, EightInOrderWithTheirLists) {
    const auto templates = bt::builtin_templates();
    Strings ids;
    std::vector<std::size_t> sizes;
    for (const auto& tpl : templates) {
        ids.push_back(tpl.id);
        sizes.push_back(tpl.mcp_tools.size());
        EXPECT_TRUE(tpl.builtin);
        for (const auto& tool : tpl.mcp_tools) EXPECT_TRUE(bt::is_valid_mcp_tool(tool)) << tool;
    }
    EXPECT_EQ(ids, (Strings{"blank", "memory-hub", "code-rust", "code-web", "code-python", "review-sandbox",
                            "research-readonly", "ops-release"}));
    // Sizes pair with the ids above by position: blank has 5 tools, memory-hub 7, and so on.
    // Adding or reordering a template means changing both lists.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{5, 7, 17, 17, 17, 10, 6, 15}));
    EXPECT_TRUE(bt::find_builtin_template("code-rust"));
    // Lookup is by exact id, with no trimming and no folding of case.
    for (const char* missing : {"Code-Rust", "code-rust ", "custom"}) EXPECT_FALSE(bt::find_builtin_template(missing));
}

TEST(StarterFiles, RenderedFromTheManifest) {
    const auto blank = *bt::find_builtin_template("blank");
    const auto files = bt::render_starter_files(blank, manifest_of(blank), "My *Vault*", "my-vault");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, "README.md");
    const auto readme = lines_of(files[0].text);
    // The box name goes into the heading as typed; its asterisks are not escaped.
    EXPECT_EQ(readme[0], "# My *Vault*");
    // The first number comes from the manifest's list, the second is the size of the whole
    // catalogue.
    EXPECT_EQ(readme[5], "- Enabled MCP tools: 5 / 21");
    EXPECT_EQ(readme[6], "- Isolated CLI tools: none");
    const auto guide = lines_of(files[1].text);
    EXPECT_EQ(guide[0], "# My *Vault* — Olto Drive Box (`my-vault`)");
    EXPECT_TRUE(guide[6].ends_with("None (`olto-drive` only — zero external runtimes exposed on isolated `PATH`)."));
    EXPECT_TRUE(files[1].text.ends_with("`--cli-tools <csv>`.\n"));

    const auto rust = *bt::find_builtin_template("code-rust");
    auto manifest = manifest_of(rust);
    const auto rust_files = bt::render_starter_files(rust, manifest, "R", "r");
    const auto rust_guide = lines_of(rust_files[0].text);
    // The first 59 characters end inside the second tool's name, which pins the count and the
    // start of the list without repeating all 17 tools.
    EXPECT_EQ(rust_guide[5].substr(0, 59), "- **Enabled MCP tools (17/21):** `workspace_status`, `works");
    EXPECT_TRUE(rust_guide[6].ends_with("`git`, `cargo`, `rustc`, `rustfmt`, `clippy-driver`"));
    EXPECT_TRUE(rust_guide[10].starts_with("- Start with `workspace_brief`"));
    EXPECT_EQ(rust_files[1].text, "# Architecture Notes (R)\n\nDocument system boundaries, key invariants, and "
                                  "module ownership for this `Rust Systems` box.\n");
    EXPECT_EQ(rust_files[2].text, "");  // work/.gitkeep

    // Changing the profile to read_only leaves the start of this line of the guide as it was.
    manifest.grant_profile = "read_only";
    EXPECT_TRUE(lines_of(bt::render_starter_files(rust, manifest, "R", "r")[0].text)[10].starts_with("- Start with"));
    // Copies a built-in template and changes only its id and file paths. Both files then get the
    // generic text, and x.keep is not left empty as work/.gitkeep is.
    bt::BoxTemplate custom = rust;
    custom.id = "mine";
    custom.starter_files = {"notes/todo.txt", "x.keep"};
    for (const auto& file : bt::render_starter_files(custom, manifest, "R", "r"))
        EXPECT_EQ(file.text, "# R\n\nStarter file created for template `mine`.\n");
}

TEST(Manifest, AbsentDamagedAndSavedPrivately) {
    store_test::TempDir dir;
    EXPECT_FALSE(*bt::load_box_manifest(dir.path()));
    // A directory under the manifest's name counts as no manifest, not as a damaged one.
    fs::create_directory(dir.path() / "box-manifest.json");
    EXPECT_FALSE(*bt::load_box_manifest(dir.path()));
    fs::remove(dir.path() / "box-manifest.json");

    // Empty text and a manifest with an empty tool list are both refused, and the message names
    // the full path of the file.
    for (const char* damaged : {"", R"({"template_id":"a","template_name":"b","grant_profile":"agent",
                                       "mcp_tools":[],"cli_tools":[]})"}) {
        std::ofstream(dir.path() / "box-manifest.json") << damaged;
        const auto loaded = bt::load_box_manifest(dir.path());
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind(), ErrorKind::Integrity);
        EXPECT_TRUE(loaded.error().message().starts_with("invalid box manifest " +
                                                          (dir.path() / "box-manifest.json").string() + ": "));
    }

    const bt::BoxManifest manifest{"code-web", "TypeScript / Web", "agent", {"memory_save", "workspace_read"}, {}, true};
    // With a umask of 0 the process withholds no permission bits, so the 0600 found below must
    // come from the save itself. The old mask is put back before any assertion can leave the test.
    const mode_t previous = ::umask(0);
    // Neither "new" nor "workspace" exists yet; saving creates the folders on the way.
    const auto saved = bt::save_box_manifest(dir.path() / "new" / "workspace", manifest);
    ::umask(previous);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(**bt::load_box_manifest(dir.path() / "new" / "workspace"), manifest);
    struct stat status {};
    ASSERT_EQ(::stat((dir.path() / "new/workspace/box-manifest.json").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // A successful save must leave no temporary file beside the manifest.
    for (const auto& entry : fs::directory_iterator(dir.path() / "new/workspace"))
        EXPECT_EQ(entry.path().filename().string().find("tmp-"), std::string::npos);
    std::ifstream in(dir.path() / "new/workspace/box-manifest.json");
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // Pins the written form: two-space indentation, an empty list on one line and no newline at
    // the end.
    EXPECT_TRUE(text.ends_with("\"cli_tools\": [],\n  \"starter_files_seeded\": true\n}")) << text;
}

TEST(CustomTemplates, IdsNeverTakeABuiltinOrAnExistingOne) {
    store_test::TempDir dir;
    auto store = *bt::TemplateStore::load_at(dir.path() / "box-templates.json");
    EXPECT_EQ(store.list_all().size(), 8u);
    EXPECT_FALSE(fs::exists(dir.path() / "box-templates.json"));
    const Strings tools{"workspace_status"};
    // Each call saves a template, so the order of the calls below decides the suffixes. The result
    // is dereferenced unchecked, which suits only names that must succeed.
    const auto id = [&](const char* name) {
        return store.save_custom(name, std::nullopt, "memory", tools, {}, {})->id;
    };
    // This is the display name of a built-in whose id is code-rust, so the slug itself is still
    // free.
    EXPECT_EQ(id("Rust Systems"), "rust-systems");
    EXPECT_EQ(id("Rust Systems"), "rust-systems-2");
    // The plain slug belongs to a built-in, so "-custom" is tried first. Once that is taken too,
    // numbering starts from the plain slug, giving blank-2 and not blank-custom-2.
    EXPECT_EQ(id("blank"), "blank-custom");
    EXPECT_EQ(id("blank"), "blank-2");
    // "custom" is no built-in id, yet it is kept from use as well.
    EXPECT_EQ(id("custom"), "custom-custom");
    EXPECT_EQ(id("!!!"), "box");
    // A blank tagline is replaced by one generated from the tool counts and the profile, and an
    // empty list of starter files becomes AGENTS.md alone.
    const auto saved = store.save_custom("Lean", std::string("  "), "memory", {"memory_save"}, {}, {});
    EXPECT_EQ(saved->tagline, "Custom box template — 1 MCP tools, 0 CLI tools (memory)");
    EXPECT_EQ(saved->starter_files, Strings{"AGENTS.md"});
    EXPECT_EQ(store.save_custom("  ", std::nullopt, "memory", tools, {}, {}).error().message(),
              "template name cannot be empty");

    auto reloaded = *bt::TemplateStore::load_at(dir.path() / "box-templates.json");
    // Six templates saved through the helper plus "Lean" make seven; the refused blank name added
    // nothing.
    EXPECT_EQ(reloaded.custom().size(), 7u);
    // Deleting a built-in is a matter of permission, while an id that nobody has gets an error
    // naming it.
    EXPECT_EQ(reloaded.delete_custom("blank").error().kind(), ErrorKind::Permission);
    EXPECT_EQ(reloaded.delete_custom("nothing").error().message(), "custom template 'nothing'");
    EXPECT_EQ(*reloaded.delete_custom("box"), "box");

    std::ofstream(dir.path() / "damaged.json") << R"({"templates":[{"id":"x"}]})";
    const auto damaged = bt::TemplateStore::load_at(dir.path() / "damaged.json");
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind(), ErrorKind::Integrity);
    EXPECT_TRUE(damaged.error().message().starts_with("invalid box templates registry "));
}

}  // namespace
