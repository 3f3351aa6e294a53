#pragma once

// The per-user box registry, "boxes.json": the boxes the user has, in file
// order, and which one is active. One command holds it from load to save
// under an exclusive lock on a file beside it, so that two commands at once
// apply their changes one after the other instead of losing one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boxes/bin_dir.hpp"
#include "store/boxes/manifest.hpp"
#include "boxes/records.hpp"
#include "boxes/templates.hpp"
#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_store::boxes {

using quenlatch_protocol::Result;
using box_templates::BoxManifest;
class StagingFolder;

struct BoxEntry {
    std::string id{};
    std::string name{};
    std::string slug{};
    std::string workspace_path{};
    std::string mount_path{};
    std::optional<std::string> description{};
    std::string created_at{};
    std::optional<std::string> default_profile{};
    std::optional<std::string> template_id{};
    std::optional<std::string> template_name{};
    std::optional<std::vector<std::string>> mcp_tools{};
    std::optional<std::vector<std::string>> cli_tools{};
    std::optional<bool> starter_files_seeded{};

    bool operator==(const BoxEntry&) const = default;
};

struct BoxRegistryFile {
    std::string active_box_id{};
    std::vector<BoxEntry> boxes{};
};

BoxEntry default_box_entry(const std::filesystem::path& home);
// The entry's profile, template and tool fields set from the manifest.
void copy_manifest_into(BoxEntry& entry, const BoxManifest& manifest);
// Now, RFC 3339 in UTC with whole seconds.
std::string created_now();

// Naming (naming.cpp).
std::string slugify(std::string_view name);
std::filesystem::path normalize_path(const std::filesystem::path& path);
// The trimmed name, refused when empty, over-long or holding NUL or control characters.
Result<std::string> checked_box_name(std::string_view name);

struct BoxCreateOptions {
    std::optional<std::string> description{};
    std::optional<std::string> mount{};
    std::optional<std::string> template_id{};
    std::optional<std::vector<std::string>> mcp_tools{};
    std::optional<std::vector<std::string>> cli_tools{};
    std::optional<std::string> grant_profile{};
    std::optional<std::filesystem::path> program_path{};
    bool activate = false;
};

struct BoxToolsUpdate {
    std::vector<std::string> add_mcp{};
    std::vector<std::string> remove_mcp{};
    std::optional<std::vector<std::string>> mcp_tools{};
    std::optional<std::vector<std::string>> cli_tools{};
    std::optional<std::string> grant_profile{};
    std::optional<std::filesystem::path> program_path{};
    bool reset_template = false;
};

class BoxRegistry {
public:
    // HOME (or the user database), then `OLTO_DRIVE_BOXES_FILE` or ~/.quenlatch/boxes.json.
    static Result<BoxRegistry> load_or_init();
    static Result<BoxRegistry> load_at(std::filesystem::path path, std::filesystem::path home);

    BoxRegistry(BoxRegistry&&) noexcept;
    BoxRegistry& operator=(BoxRegistry&&) noexcept;
    BoxRegistry(const BoxRegistry&) = delete;
    BoxRegistry& operator=(const BoxRegistry&) = delete;
    ~BoxRegistry();  // releases the registry lock

    Result<void> save() const;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& home() const { return home_; }
    const std::string& active_box_id() const { return active_box_id_; }
    const std::vector<BoxEntry>& boxes() const { return boxes_; }
    std::filesystem::path boxes_root() const;
    std::filesystem::path templates_file() const;

    // The first entry whose id or slug equals `key`; NotFound "box '{}'".
    Result<BoxEntry> find(std::string_view key) const;
    std::string unique_slug(std::string_view name) const;
    std::filesystem::path unique_mount_path(std::string_view slug) const;
    // The box's own folder under the boxes root; refused for a slug that is
    // not one plain name, so that no entry reaches outside the root.
    Result<std::filesystem::path> box_dir(const BoxEntry& entry) const;
    Result<std::filesystem::path> box_bin_dir(const BoxEntry& entry) const;
    static BoxManifest effective_manifest(const BoxEntry& entry);

    // Status (status.cpp).
    BoxStatus status_of(const BoxEntry& entry) const;
    BoxListResponse list() const;
    Result<BoxStatus> inspect(std::string_view key) const;
    std::pair<ActiveBoxSummary, std::size_t> active_summary_for_workspace(const std::filesystem::path& workspace) const;

    // Switch, rename, delete (lifecycle.cpp).
    Result<BoxStatus> switch_to(std::string_view key);
    Result<BoxStatus> rename(std::string_view key, std::string_view new_name);
    Result<BoxDeleteResponse> remove(std::string_view key, bool purge_files);

    Result<BoxDoctorReport> doctor(std::string_view key, const std::optional<std::filesystem::path>& program_path);

    // Templates (template_store.cpp).
    Result<BoxTemplatesResponse> templates() const;
    Result<box_templates::BoxTemplate> save_template(std::string_view key, std::string_view name,
                                                     const std::optional<std::string>& tagline) const;
    Result<std::string> delete_template(std::string_view id) const;

    Result<BoxStatus> create_with_options(std::string_view name, const BoxCreateOptions& options);
    Result<BoxStatus> fork_with_bin(std::string_view source, std::string_view new_name,
                                    const std::optional<std::string>& description, bool activate,
                                    const std::optional<std::filesystem::path>& program_path);
    Result<BoxStatus> update_tools(std::string_view key, const BoxToolsUpdate& changes);
    // The entry and its freshly rebuilt bin directory.
    Result<std::pair<BoxEntry, std::filesystem::path>> ensure_box_bin_dir(
        std::string_view key, const std::optional<std::filesystem::path>& program_path) const;

private:
    BoxRegistry(std::filesystem::path path, std::filesystem::path home, int lock_fd);
    // Rebuilds the staged box's bin directory, moves the folder to its slug
    // and answers the new entry's fixed fields.
    Result<BoxEntry> publish_box(StagingFolder& staging, const std::string& slug, const std::string& name,
                                 const std::filesystem::path& mount, const std::vector<std::string>& cli_tools,
                                 const std::optional<std::filesystem::path>& program_path);
    // Adds a finished box whose folder is complete, saves, and answers its status.
    Result<BoxStatus> register_box(BoxEntry entry, bool activate);

    std::filesystem::path path_;
    std::filesystem::path home_;
    std::string active_box_id_{};
    std::vector<BoxEntry> boxes_{};
    int lock_fd_ = -1;
};

}  // namespace quenlatch_store::boxes

namespace quenlatch_protocol::json {
template <>
struct Schema<quenlatch_store::boxes::BoxEntry> {
    using T = quenlatch_store::boxes::BoxEntry;
    static constexpr std::string_view name = "BoxEntry";
    static constexpr auto fields = Fields{
        field("id", &T::id),
        field("name", &T::name),
        field("slug", &T::slug),
        field("workspace_path", &T::workspace_path),
        field("mount_path", &T::mount_path),
        field("description", &T::description).null_when_absent(),
        field("created_at", &T::created_at),
        field("default_profile", &T::default_profile),
        field("template_id", &T::template_id),
        field("template_name", &T::template_name),
        field("mcp_tools", &T::mcp_tools),
        field("cli_tools", &T::cli_tools),
        field("starter_files_seeded", &T::starter_files_seeded),
    };
};
template <>
struct Schema<quenlatch_store::boxes::BoxRegistryFile> {
    using T = quenlatch_store::boxes::BoxRegistryFile;
    static constexpr std::string_view name = "BoxRegistryFile";
    static constexpr auto fields = Fields{field("active_box_id", &T::active_box_id), field("boxes", &T::boxes)};
};
}  // namespace quenlatch_protocol::json
