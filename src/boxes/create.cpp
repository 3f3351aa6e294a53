/*
 * Creates a box in two phases: a hidden build in a staging folder, then registration. Names,
 * template and tool lists are checked first, so bad input is refused before anything is written.
 * The workspace, its optional manifest and starter files are made in staging, publish_box moves
 * the whole folder under boxes_root(), and register_box adds the entry to boxes_ and saves. The
 * fork path uses the same last two steps, and they must run in that order because the entry names
 * paths inside the published folder.
 */
#include <algorithm>
#include <set>
#include <system_error>

#include "boxes/catalogue.hpp"
#include "boxes/registry.hpp"
#include "boxes/staging.hpp"
#include "boxes/template_store.hpp"
#include "protocol/records/grant.hpp"
#include "store/sqlite/workspace.hpp"

namespace quenlatch_store::boxes {

namespace fs = std::filesystem;
namespace op = quenlatch_protocol::op;
using box_templates::BoxTemplate;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// Resolves a mount path typed by the user. With home /home/u, "~/Work/x" gives /home/u/Work/x and
// "/mnt/x" stays as it is.
fs::path mount_folder(const std::string& given, const fs::path& home) {
    const fs::path path(given);
    // Only a first component that is exactly "~" means home; "~bob/x" falls through and is taken
    // as a relative path.
    if (!path.empty() && *path.begin() == "~") {
        fs::path joined = home;
        for (auto part = std::next(path.begin()); part != path.end(); ++part) joined /= *part;
        return joined;
    }
    if (given.starts_with('/')) return path;
    std::error_code error;
    const fs::path current = fs::current_path(error);
    // A relative path hangs off the current directory, or off home when the current directory
    // can't be read.
    return (error ? home : current) / path;
}

// Counts separators, so "a" is 0 and "a/b/c" is 2; a parent always has a smaller depth than its
// child.
std::size_t depth(const std::string& directory) { return std::ranges::count(directory, '/'); }

// One revision holding the template's starter files, their directories first.
Result<bool> seed_starter_files(sqlite::Workspace& workspace, const BoxTemplate& tpl, const BoxManifest& manifest,
                                std::string_view name, std::string_view slug) {
    // Rendering takes the manifest with the user's overrides already applied, so the caller must
    // finish it first.
    const auto files = box_templates::render_starter_files(tpl, manifest, name, slug);
    if (files.empty()) return false;
    std::set<std::string> directories;
    // Walks up from each file: "docs/guides/intro.md" adds "docs/guides" and "docs". The set drops
    // parents shared by several files.
    for (const auto& file : files)
        for (fs::path parent = fs::path(file.path).parent_path(); !parent.empty() && parent != ".";
             parent = parent.parent_path())
            directories.insert(parent.string());
    std::vector<std::string> ordered(directories.begin(), directories.end());
    // Parents must be created before their children. The sort is stable, so the set's name order
    // survives within one depth: "a", "a/b", "c" becomes "a", "c", "a/b".
    std::ranges::stable_sort(ordered, [](const std::string& a, const std::string& b) { return depth(a) < depth(b); });

    quenlatch_protocol::CommitRequest request;
    request.operation_id = "init-box-" + std::string(slug);
    request.actor = {std::string(quenlatch_protocol::kLocalOwner), "box-init", "initialize box", "Initialize " + tpl.name + " box"};
    for (const std::string& directory : ordered) request.operations.emplace_back(op::CreateDir{directory, 0755});
    for (const auto& file : files)
        request.operations.emplace_back(op::Write{file.path, {file.text.begin(), file.text.end()}, 0644});
    QL_TRY(const auto receipt, workspace.commit(std::move(request), quenlatch_protocol::Grant::local_owner()));
    // A commit can succeed as a call and still end in an outcome other than Committed, so the
    // outcome is tested as well as the result.
    if (!std::holds_alternative<quenlatch_protocol::CommitOutcome::Committed>(receipt.outcome))
        return fail(ProtocolError::conflict("the starter files of the new box were held back as a conflict"));
    return true;
}

}  // namespace

// Shared by create and fork. Expects staging to hold a finished workspace, and returns an entry
// that is not yet in boxes_.
Result<BoxEntry> BoxRegistry::publish_box(StagingFolder& staging, const std::string& slug, const std::string& name,
                                          const fs::path& mount, const std::vector<std::string>& cli_tools,
                                          const std::optional<fs::path>& program_path) {
    // The bin directory is filled while still in staging, so the published folder appears
    // complete. The per-tool checks it returns are dropped here; doctor reports them.
    QL_CHECK(box_templates::sync_box_bin_dir(staging.path() / "bin", cli_tools, home_, program_path));
    const fs::path folder = boxes_root() / slug;
    QL_CHECK(staging.publish(folder));
    // Paths point at the published folder, since the staging path no longer applies after publish.
    return BoxEntry{.id = slug,
                    .name = name,
                    .slug = slug,
                    .workspace_path = (folder / "workspace").string(),
                    .mount_path = mount.string(),
                    .created_at = created_now()};
}

// Adds a published box to the registry, or undoes the publishing when the registry can't be saved.
Result<BoxStatus> BoxRegistry::register_box(BoxEntry entry, bool activate) {
    // Kept so that a failed save can put the active box back.
    const std::string previous_active = active_box_id_;
    boxes_.push_back(entry);
    if (activate) active_box_id_ = entry.id;
    if (auto saved = save(); !saved) {
        // Not registered: nothing of the box may stay behind.
        boxes_.pop_back();
        active_box_id_ = previous_active;
        std::error_code ignored;
        // Deletes the published folder; the save error is what the caller gets, so a failure here
        // is ignored.
        fs::remove_all(boxes_root() / entry.slug, ignored);
        return fail(std::move(saved).error());
    }
    return status_of(entry);
}

Result<BoxStatus> BoxRegistry::create_with_options(std::string_view given_name, const BoxCreateOptions& options) {
    QL_TRY(const std::string name, checked_box_name(given_name));
    QL_TRY(const auto store, box_templates::TemplateStore::load_at(templates_file()));
    std::optional<BoxTemplate> tpl;
    if (options.template_id) {
        // An unknown template id is an error, not a fall back to the custom manifest.
        tpl = store.find(*options.template_id);
        if (!tpl) return fail(ProtocolError::not_found("box template '" + *options.template_id + "'"));
    }
    std::optional<std::vector<std::string>> mcp_tools, cli_tools;
    std::optional<std::string> profile;
    // An absent list stays nullopt, which later means "keep the template's or the default choice";
    // a given list replaces it entirely.
    if (options.mcp_tools) {
        QL_TRY(mcp_tools, box_templates::validate_mcp_tools(*options.mcp_tools));
    }
    if (options.cli_tools) {
        QL_TRY(cli_tools, box_templates::validate_cli_tools(*options.cli_tools));
    }
    if (options.grant_profile) {
        QL_TRY(profile, box_templates::validate_grant_profile(*options.grant_profile));
    }

    const std::string slug = unique_slug(name);
    const fs::path mount = options.mount ? mount_folder(*options.mount, home_) : unique_mount_path(slug);
    // Matters for a mount the user gave; unique_mount_path has already avoided the registered
    // ones.
    if (std::ranges::any_of(boxes_, [&](const BoxEntry& entry) { return entry.mount_path == mount.string(); }))
        return fail(ProtocolError::conflict("mount path '" + mount.string() + "' is already assigned to another box"));

    QL_TRY(StagingFolder staging, StagingFolder::make(boxes_root()));
    const fs::path staged_workspace = staging.path() / "workspace";
    std::optional<BoxManifest> manifest;
    {
        // The inner scope destroys the workspace object before publish_box moves the folder it
        // lives in.
        QL_TRY(sqlite::Workspace workspace, sqlite::Workspace::create(staged_workspace, "file", std::nullopt));
        // With no template and no override the box gets no manifest at all.
        if (tpl || mcp_tools || cli_tools || profile) {
            // The starting point is the template's settings, or a "custom" manifest with all MCP
            // tools and no CLI tools. Overrides then replace single parts: a template plus a CLI
            // list keeps the template's MCP tools and profile.
            manifest = tpl ? BoxManifest{tpl->id, tpl->name, tpl->grant_profile, tpl->mcp_tools, tpl->cli_tools, false}
                           : BoxManifest{"custom", "Custom", "agent", box_templates::all_mcp_tool_names(), {}, false};
            if (profile) manifest->grant_profile = *profile;
            if (mcp_tools) manifest->mcp_tools = *mcp_tools;
            if (cli_tools) manifest->cli_tools = *cli_tools;
            if (tpl && !tpl->starter_files.empty()) {
                // Seeding comes after the overrides, which it renders from, and before the
                // manifest is saved, so that the saved copy records whether files were seeded.
                QL_TRY(manifest->starter_files_seeded, seed_starter_files(workspace, *tpl, *manifest, name, slug));
            }
            QL_CHECK(box_templates::save_box_manifest(staged_workspace, *manifest));
        }
    }
    QL_TRY(BoxEntry entry, publish_box(staging, slug, name, mount,
                                       manifest ? manifest->cli_tools : std::vector<std::string>{},
                                       options.program_path));
    entry.starter_files_seeded = false;
    if (options.description) {
        // A description of only white space leaves the field unset.
        std::string description = box_templates::trim(*options.description);
        if (!description.empty()) entry.description = std::move(description);
    }
    if (manifest) copy_manifest_into(entry, *manifest);
    return register_box(std::move(entry), options.activate);
}

}  // namespace quenlatch_store::boxes
