/*
 * Changes the tools and grant profile of an existing box and brings its bin directory in line. An
 * update edits a local copy of the manifest and checks the requested lists and profile before the
 * first write. The result then goes to the manifest, the bin directory and the registry entry, in
 * that order. A second method repeats only the bin directory step, from the settings already in
 * force.
 */
#include <algorithm>

#include "boxes/catalogue.hpp"
#include "boxes/registry.hpp"
#include "boxes/template_store.hpp"

namespace quenlatch_store::boxes {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

Result<BoxStatus> BoxRegistry::update_tools(std::string_view key, const BoxToolsUpdate& changes) {
    QL_TRY(const BoxEntry found, find(key));
    QL_TRY(const fs::path bin_dir, box_bin_dir(found));
    BoxManifest manifest = effective_manifest(found);
    // Later changes win over earlier ones: a reset lays down the template's values, then a
    // replacement list, additions, removals and an explicit profile alter them.
    if (changes.reset_template) {
        QL_TRY(const auto store, box_templates::TemplateStore::load_at(templates_file()));
        // Stored templates are asked first. Only when none matches does the id `custom` mean all
        // MCP tools, the `agent` profile and no CLI tools; any other unknown id fails before
        // anything is written.
        if (const auto tpl = store.find(manifest.template_id)) {
            manifest.template_name = tpl->name;
            manifest.grant_profile = tpl->grant_profile;
            manifest.mcp_tools = tpl->mcp_tools;
            manifest.cli_tools = tpl->cli_tools;
        } else if (manifest.template_id == "custom") {
            manifest.template_name = "Custom";
            manifest.grant_profile = "agent";
            manifest.mcp_tools = box_templates::all_mcp_tool_names();
            manifest.cli_tools.clear();
        } else {
            return fail(ProtocolError::not_found("box template '" + manifest.template_id + "'"));
        }
    }
    if (changes.mcp_tools) {
        QL_TRY(manifest.mcp_tools, box_templates::validate_mcp_tools(*changes.mcp_tools));
    }
    if (!changes.add_mcp.empty()) {
        QL_TRY(const std::vector<std::string> added, box_templates::validate_mcp_tools(changes.add_mcp));
        // Checks against the growing list, so a tool already enabled, or named twice, is added
        // once and the existing order holds.
        for (const std::string& tool : added)
            if (std::ranges::find(manifest.mcp_tools, tool) == manifest.mcp_tools.end())
                manifest.mcp_tools.push_back(tool);
    }
    // Runs after the additions, so a tool named in both lists ends up removed.
    if (!changes.remove_mcp.empty()) {
        QL_TRY(const std::vector<std::string> removed, box_templates::validate_mcp_tools(changes.remove_mcp));
        std::vector<std::string> kept;
        for (const std::string& tool : manifest.mcp_tools)
            if (std::ranges::find(removed, tool) == removed.end()) kept.push_back(tool);
        if (kept.empty())
            return fail(ProtocolError::invalid(
                "cannot remove all MCP tools; at least one MCP tool must remain enabled"));
        manifest.mcp_tools = std::move(kept);
    }
    if (changes.cli_tools) {
        QL_TRY(manifest.cli_tools, box_templates::validate_cli_tools(*changes.cli_tools));
    }
    if (changes.grant_profile) {
        QL_TRY(manifest.grant_profile, box_templates::validate_grant_profile(*changes.grant_profile));
    }
    // Each of these steps runs only if the one before it succeeded.
    QL_CHECK(box_templates::save_box_manifest(found.workspace_path, manifest));
    QL_CHECK(box_templates::sync_box_bin_dir(bin_dir, manifest.cli_tools, home_, changes.program_path));

    // `found` is a separate object with the old values, so the stored entry has to be located by
    // equality before the manifest is copied into it.
    auto entry = std::ranges::find(boxes_, found);
    copy_manifest_into(*entry, manifest);
    QL_CHECK(save());
    return status_of(*entry);
}

// Leaves the manifest and the registry entry as they are; only the bin directory is synced before
// its path is returned.
Result<std::pair<BoxEntry, fs::path>> BoxRegistry::ensure_box_bin_dir(
    std::string_view key, const std::optional<fs::path>& program_path) const {
    QL_TRY(BoxEntry entry, find(key));
    QL_TRY(fs::path bin_dir, box_bin_dir(entry));
    QL_CHECK(box_templates::sync_box_bin_dir(bin_dir, effective_manifest(entry).cli_tools, home_, program_path));
    return std::pair{std::move(entry), std::move(bin_dir)};
}

}  // namespace quenlatch_store::boxes
