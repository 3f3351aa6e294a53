/*
 * Switches, renames, deletes and examines registered boxes. Each operation looks the box up by key
 * first, and those that change boxes_ or active_box_id_ then save the registry. Deletion saves
 * before it touches files, and doctor refreshes the box's bin directory before it reports on it.
 */
#include <algorithm>
#include <system_error>

#include "boxes/registry.hpp"
#include "boxes/status_probes.hpp"
#include "store/errors.hpp"

namespace quenlatch_store::boxes {

namespace fs = std::filesystem;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

namespace {

// True only for a path strictly below root. With root /b, "/b/docs" gives "docs" and passes, "/b"
// gives "." and "/c" gives "../c", which both fail. The test works on path text and does not
// resolve links.
bool inside(const fs::path& path, const fs::path& root) {
    const fs::path relative = path.lexically_normal().lexically_relative(root.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace

Result<BoxStatus> BoxRegistry::switch_to(std::string_view key) {
    QL_TRY(const BoxEntry entry, find(key));
    active_box_id_ = entry.id;
    QL_CHECK(save());
    return status_of(entry);
}

// Changes the display name only; id, slug, workspace and mount path keep their values, so no
// folder moves.
Result<BoxStatus> BoxRegistry::rename(std::string_view key, std::string_view new_name) {
    QL_TRY(std::string name, checked_box_name(new_name));
    QL_TRY(const BoxEntry found, find(key));
    // The lookup gave a copy, so the stored entry is found again by equality to be changed in
    // place.
    auto entry = std::ranges::find(boxes_, found);
    entry->name = std::move(name);
    QL_CHECK(save());
    return status_of(*entry);
}

Result<BoxDeleteResponse> BoxRegistry::remove(std::string_view key, bool purge_files) {
    // A copy, because the entry is erased from boxes_ below and its paths are still needed.
    QL_TRY(const BoxEntry entry, find(key));
    if (entry.id == "default") return fail(ProtocolError::permission("cannot delete the default box"));
    if (is_box_mounted(entry))
        return fail(ProtocolError::conflict("cannot delete mounted box '" + entry.id + "'; unmount '" +
                                            entry.mount_path + "' first"));
    // Every path removed below derives from a checked slug or from the entry's own workspace.
    QL_TRY(const fs::path bin_dir, box_bin_dir(entry));

    // Erase and save come before any file removal, so a failed save returns with the files still
    // on disk.
    boxes_.erase(std::ranges::find(boxes_, entry));
    if (active_box_id_ == entry.id) {
        const bool has_default =
            std::ranges::any_of(boxes_, [](const BoxEntry& other) { return other.id == "default"; });
        // Deleting the active box hands the role to "default" if it is registered, else to the
        // first remaining box. With no boxes left the id is still "default".
        active_box_id_ = has_default ? "default" : boxes_.empty() ? "default" : boxes_.front().id;
    }
    QL_CHECK(save());

    std::error_code ignored;
    // The shims go even when the workspace files are kept.
    fs::remove_all(bin_dir, ignored);
    bool purged = false;
    if (purge_files) {
        const fs::path workspace(entry.workspace_path);
        std::error_code error;
        // Looks at the path itself, so a workspace that is a link or is missing is not removed and
        // purged stays false.
        if (fs::is_directory(fs::symlink_status(workspace, error))) {
            fs::remove_all(workspace, error);
            if (error) return fail(sqlite::io_error(error));
            purged = true;
        }
        const fs::path parent = workspace.parent_path();
        // Plain remove deletes only an empty directory, so other files in the box folder keep it
        // there. The guard leaves boxes_root() itself and folders outside it alone.
        if (inside(parent, boxes_root())) fs::remove(parent, ignored);
    }
    return BoxDeleteResponse{.deleted_id = entry.id, .purged_files = purged, .active_box_id = active_box_id_};
}

// Not a read-only check: it syncs the bin directory with the manifest's CLI tools, then reports
// the result.
Result<BoxDoctorReport> BoxRegistry::doctor(std::string_view key, const std::optional<fs::path>& program_path) {
    QL_TRY(const BoxEntry entry, find(key));
    const BoxManifest manifest = effective_manifest(entry);
    QL_TRY(const fs::path bin_dir, box_bin_dir(entry));
    QL_TRY(std::vector<box_templates::CliToolCheck> checks,
           box_templates::sync_box_bin_dir(bin_dir, manifest.cli_tools, home_, program_path));
    BoxDoctorReport report{.box = status_of(entry), .bin_dir = bin_dir.string(), .cli_checks = std::move(checks)};
    if (!report.box.workspace_exists)
        report.warnings.push_back("Workspace database is not initialized yet at " + entry.workspace_path);
    std::error_code missing;
    // Tests the shim entry itself, so a link whose target is gone still counts as present.
    if (!fs::exists(fs::symlink_status(bin_dir / "olto-drive", missing)))
        report.warnings.push_back("olto-drive shim is missing from " + bin_dir.string());
    // At most one warning per tool; a missing tool is not also reported as lacking a shim.
    for (const auto& check : report.cli_checks) {
        if (!check.found)
            report.warnings.push_back("CLI tool '" + check.tool + "' was not found on this host.");
        else if (!check.shimmed)
            report.warnings.push_back("CLI tool '" + check.tool + "' was found but could not be shimmed in " +
                                      bin_dir.string() + ".");
    }
    report.mcp_enabled_count = report.box.mcp_tools.size();
    // The counts are unsigned, so the guard prevents wrapping below zero. With 21 tools in total,
    // 5 enabled gives 16 and 25 would give 0.
    report.excluded_bloat_count = report.mcp_enabled_count > box_templates::kTotalMcpTools
                                      ? 0
                                      : box_templates::kTotalMcpTools - report.mcp_enabled_count;
    // A missing workspace and a failed check have each added a warning above, so one warning of
    // any kind, including the missing olto-drive shim, makes the box unhealthy.
    report.healthy = report.box.workspace_exists && report.warnings.empty() &&
                     std::ranges::all_of(report.cli_checks, [](const auto& c) { return c.found && c.shimmed; });
    return report;
}

}  // namespace quenlatch_store::boxes
