/*
 * Builds the reports on boxes by joining registry entries with what the disk and the mount table
 * show at that moment. status_of does the main work, and list and inspect both go through it.
 * Probes that find nothing leave a field empty or false instead of failing, so one damaged box
 * does not spoil the list. The shorter active summary skips the database and mount probes and
 * first has to decide which box a workspace belongs to. Nothing is cached between calls.
 */
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "boxes/catalogue.hpp"
#include "boxes/registry.hpp"
#include "boxes/status_probes.hpp"
#include "daemon/nfs/mount_table.hpp"
#include "store/mount/marker.hpp"

namespace quenlatch_store::boxes {

namespace fs = std::filesystem;

namespace {

// stat follows symbolic links, so a link to a regular file counts; a failing stat answers false.
bool is_regular(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool directory_at(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The head revision, read without keys or checks, waiting at most 200 ms on a busy database.
std::optional<std::uint64_t> head_revision(const fs::path& database) {
    sqlite3* connection = nullptr;
    std::optional<std::uint64_t> head;
    // Opened read-only, so a missing database is reported as no revision and is not created.
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(connection, 200);
        sqlite3_stmt* statement = nullptr;
        // The tests run in order, each needing the one before. The type test matters because
        // sqlite3_column_int64 would turn a NULL head into 0, which looks like a real revision.
        if (sqlite3_prepare_v2(connection, "SELECT head FROM workspace WHERE singleton = 1", -1, &statement,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) == SQLITE_INTEGER) {
            const sqlite3_int64 value = sqlite3_column_int64(statement, 0);
            // A negative head is dropped, since the cast would turn -1 into 18446744073709551615.
            if (value >= 0) head = static_cast<std::uint64_t>(value);
        }
        // Must precede the close, which refuses while a statement is open. Finalizing a null
        // statement does nothing, so a failed prepare may come through here too.
        sqlite3_finalize(statement);
    }
    // Also reached when opening failed, because SQLite usually hands back a connection even then.
    sqlite3_close(connection);
    return head;
}

// Resolves links in the parent only and leaves the last name as it is, without looking up the
// mount folder itself. If "/a" links to "/b", "/a/drive" becomes "/b/drive". When the parent
// cannot be resolved, the path is answered unchanged.
fs::path resolved_mount_path(const fs::path& mount) {
    if (!mount.has_parent_path() || !mount.has_filename()) return mount;
    std::error_code error;
    const fs::path parent = fs::canonical(mount.parent_path(), error);
    return error ? mount : parent / mount.filename();
}

}  // namespace

std::optional<std::string> read_hosted_drive_id(const fs::path& workspace) {
    std::ifstream in(workspace / "hosted-drive.json", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // The last argument turns exceptions off: malformed text yields a discarded value, which the
    // object test below refuses.
    const nlohmann::json settings = nlohmann::json::parse(text.str(), nullptr, false);
    if (!settings.is_object()) return std::nullopt;
    const auto id = settings.find("drive_id");
    if (id == settings.end() || !id->is_string()) return std::nullopt;
    // An id of " d1 " is answered as "d1", and one of blanks only counts as absent.
    std::string trimmed = box_templates::trim(id->get<std::string>());
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

bool is_box_mounted(const BoxEntry& entry) {
    const fs::path mount(entry.mount_path);
    // From the mount table alone: a folder whose helper hangs would hold up the whole list.
    const auto stack = quenlatch_daemon::nfs::own_mount_stack(resolved_mount_path(mount),
                                                              mount::native_backing(entry.workspace_path, mount));
    // The mount table is asked first; the synchronized-directory test runs only when the table
    // shows no mount of ours.
    if (quenlatch_daemon::nfs::holds_own(stack)) return true;
    return mount::is_synchronized_directory(entry.workspace_path, mount, false);
}

// Tool and template fields come from the effective manifest, while names, paths and description
// come from the entry.
BoxStatus BoxRegistry::status_of(const BoxEntry& entry) const {
    const fs::path workspace(entry.workspace_path);
    const fs::path database = workspace / "workspace.sqlite";
    const BoxManifest manifest = effective_manifest(entry);
    BoxStatus status{.id = entry.id,
                     .name = entry.name,
                     .slug = entry.slug,
                     .workspace_path = entry.workspace_path,
                     .mount_path = entry.mount_path,
                     .description = entry.description,
                     .created_at = entry.created_at,
                     .default_profile = entry.default_profile};
    status.workspace_exists = is_regular(database);
    if (status.workspace_exists) status.revision = head_revision(database);
    status.mounted = is_box_mounted(entry);
    status.hosted_drive_id = read_hosted_drive_id(workspace);
    // Connected here means that the workspace stores a drive id; no server is contacted.
    status.hosted_connected = status.hosted_drive_id.has_value();
    status.active = entry.id == active_box_id_;
    status.template_id = manifest.template_id;
    status.template_name = manifest.template_name;
    status.grant_profile = manifest.grant_profile;
    status.mcp_tools = manifest.mcp_tools;
    status.cli_tools = manifest.cli_tools;
    status.starter_files_seeded = manifest.starter_files_seeded;
    // A refused or missing bin directory leaves the field empty and does not fail the status.
    if (auto bin = box_bin_dir(entry); bin && directory_at(*bin)) status.bin_dir = bin->string();
    // Looks at the stored manifest, not the effective one, so the built-in fallback "agent" can
    // appear as grant_profile but is not reported as the box's default profile.
    if (!status.default_profile) {
        if (auto stored = box_templates::load_box_manifest(workspace); stored && *stored)
            status.default_profile = (*stored)->grant_profile;
    }
    return status;
}

// The boxes are probed one after another in file order, so waits on busy databases add up.
BoxListResponse BoxRegistry::list() const {
    BoxListResponse response{.active_box_id = active_box_id_};
    for (const BoxEntry& entry : boxes_) response.boxes.push_back(status_of(entry));
    return response;
}

Result<BoxStatus> BoxRegistry::inspect(std::string_view key) const {
    QL_TRY(const BoxEntry entry, find(key));
    return status_of(entry);
}

// Picks a box in this order: the one at the given workspace, the active one, the first in the
// list, and last a default entry made up on the spot. The second value is the number of registered
// boxes.
std::pair<ActiveBoxSummary, std::size_t> BoxRegistry::active_summary_for_workspace(const fs::path& workspace) const {
    const auto summary = [&](const BoxEntry& entry) {
        const BoxManifest manifest = effective_manifest(entry);
        return ActiveBoxSummary{.id = entry.id,
                                .name = entry.name,
                                .workspace_path = entry.workspace_path,
                                .mount_path = entry.mount_path,
                                .description = entry.description,
                                .hosted_drive_id = read_hosted_drive_id(entry.workspace_path),
                                .template_id = manifest.template_id,
                                .template_name = manifest.template_name,
                                .mcp_tool_count = manifest.mcp_tools.size(),
                                .cli_tool_count = manifest.cli_tools.size()};
    };
    // Normal form keeps a trailing slash, which would make equal folders differ. "/w/a/" has no
    // file name and is cut to its parent "/w/a"; the root "/" has no relative part either and
    // stays whole.
    const auto comparable = [](const fs::path& path) {
        fs::path normal = normalize_path(path).lexically_normal();
        return normal.has_filename() || !normal.has_relative_path() ? normal : normal.parent_path();
    };
    const fs::path target = comparable(workspace);
    for (const BoxEntry& entry : boxes_)
        if (comparable(entry.workspace_path) == target) return {summary(entry), boxes_.size()};
    for (const BoxEntry& entry : boxes_)
        if (entry.id == active_box_id_ || entry.slug == active_box_id_) return {summary(entry), boxes_.size()};
    if (!boxes_.empty()) return {summary(boxes_.front()), boxes_.size()};
    // Reached only with an empty list. The made-up entry takes the caller's workspace and is not
    // added to the registry, and the count of 0 tells it apart from a real one.
    BoxEntry fallback = default_box_entry(home_);
    fallback.workspace_path = workspace.string();
    return {summary(fallback), 0};
}

}  // namespace quenlatch_store::boxes
