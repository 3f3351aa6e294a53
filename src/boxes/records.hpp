/*
 * Plain result records for the box operations, followed by the Schema specializations that list
 * their fields for the JSON codec. BoxStatus is the central record: the listing and the doctor
 * report both contain it. Adding a member takes two edits, one in the struct and one in its
 * Schema, since the field lists are written by hand.
 */
#pragma once

// What the box operations answer: a box's status, the listing, the deletion,
// the doctor report, the active-box summary and the templates listing. The
// command line prints them with every object's keys in name order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boxes/bin_dir.hpp"
#include "boxes/catalogue.hpp"
#include "boxes/templates.hpp"
#include "protocol/json/codec.hpp"

namespace quenlatch_store::boxes {

// One box as seen at the time of the call: registry data together with probed state such as
// whether it is mounted. Members have defaults, so a partly filled record is still well defined.
struct BoxStatus {
    std::string id{};
    std::string name{};
    std::string slug{};
    std::string workspace_path{};
    std::string mount_path{};
    std::optional<std::string> description{};
    std::string created_at{};
    std::optional<std::string> default_profile{};
    // Doctor turns false here into a warning and an unhealthy report.
    bool workspace_exists = false;
    bool mounted = false;
    // Optional, so that "no revision known" stays distinct from revision 0.
    std::optional<std::uint64_t> revision{};
    bool hosted_connected = false;
    std::optional<std::string> hosted_drive_id{};
    bool active = false;
    std::string template_id{};
    std::string template_name{};
    std::string grant_profile{};
    // The enabled tools; doctor takes its enabled count from the size of this list.
    std::vector<std::string> mcp_tools{};
    // Size of the whole catalogue, sent along so that a reader can show, for instance, 5 of 21
    // without knowing the table.
    std::uint64_t total_mcp_tools = box_templates::kTotalMcpTools;
    std::vector<std::string> cli_tools{};
    std::optional<std::string> bin_dir{};
    bool starter_files_seeded = false;
};

struct BoxListResponse {
    std::string active_box_id{};
    std::vector<BoxStatus> boxes{};
};

// remove() fills this with designated initializers, which must follow declaration order, so
// members can't be reordered here alone.
struct BoxDeleteResponse {
    std::string deleted_id{};
    // True only when the workspace directory was really deleted; a purge that finds no directory
    // there leaves it false.
    bool purged_files = false;
    // The active box after the deletion, which differs from before when the deleted box was the
    // active one.
    std::string active_box_id{};
};

// Built in doctor() from the box's status and the result of syncing its bin directory. The first
// three members are set by designated initializers and the rest filled in afterwards.
struct BoxDoctorReport {
    BoxStatus box{};
    std::string bin_dir{};
    std::vector<box_templates::CliToolCheck> cli_checks{};
    // Sentences meant for the user. One entry is enough to keep healthy false.
    std::vector<std::string> warnings{};
    std::uint64_t mcp_enabled_count = 0;
    std::uint64_t mcp_total_count = box_templates::kTotalMcpTools;
    // Catalogue size minus the enabled count, held at 0 when more tools are enabled than the
    // catalogue has.
    std::uint64_t excluded_bloat_count = 0;
    // Starts false, so a report counts as healthy only after doctor has evaluated it.
    bool healthy = false;
};

// A shorter form of BoxStatus with tool counts in place of the tool lists. The template fields are
// optional here, while BoxStatus holds them as plain strings.
struct ActiveBoxSummary {
    std::string id{};
    std::string name{};
    std::string workspace_path{};
    std::string mount_path{};
    std::optional<std::string> description{};
    std::optional<std::string> hosted_drive_id{};
    std::optional<std::string> template_id{};
    std::optional<std::string> template_name{};
    // Optional, so that an absent count differs from a count of 0 tools.
    std::optional<std::uint64_t> mcp_tool_count{};
    std::optional<std::uint64_t> cli_tool_count{};
};

// Sends the templates together with the tool catalogue, so that one answer holds both the presets
// and the full set of tools to choose from.
struct BoxTemplatesResponse {
    std::vector<box_templates::BoxTemplate> templates{};
    std::vector<box_templates::McpToolInfo> all_mcp_tools{};
};

struct TemplateDeleteResponse {
    std::string deleted_id{};
};

}  // namespace quenlatch_store::boxes

namespace quenlatch_protocol::json {
// Specializations must be declared in the namespace of the primary template or one enclosing it,
// hence the switch to quenlatch_protocol::json.
template <>
struct Schema<quenlatch_store::boxes::BoxStatus> {
    using T = quenlatch_store::boxes::BoxStatus;
    static constexpr std::string_view name = "BoxStatus";
    // Each entry pairs a key with a member pointer, and the key text is what readers of the JSON
    // depend on, so renaming a member need not change it. Of the optional members, default_profile
    // alone lacks the null_when_absent mark.
    static constexpr auto fields = Fields{
        field("id", &T::id),
        field("name", &T::name),
        field("slug", &T::slug),
        field("workspace_path", &T::workspace_path),
        field("mount_path", &T::mount_path),
        field("description", &T::description).null_when_absent(),
        field("created_at", &T::created_at),
        field("default_profile", &T::default_profile),
        field("workspace_exists", &T::workspace_exists),
        field("mounted", &T::mounted),
        field("revision", &T::revision).null_when_absent(),
        field("hosted_connected", &T::hosted_connected),
        field("hosted_drive_id", &T::hosted_drive_id).null_when_absent(),
        field("active", &T::active),
        field("template_id", &T::template_id),
        field("template_name", &T::template_name),
        field("grant_profile", &T::grant_profile),
        field("mcp_tools", &T::mcp_tools),
        field("total_mcp_tools", &T::total_mcp_tools),
        field("cli_tools", &T::cli_tools),
        field("bin_dir", &T::bin_dir).null_when_absent(),
        field("starter_files_seeded", &T::starter_files_seeded),
    };
};
// Nests BoxStatus, so the Schema above has to come first: a specialization must be declared before
// a use that would instantiate it.
template <>
struct Schema<quenlatch_store::boxes::BoxListResponse> {
    using T = quenlatch_store::boxes::BoxListResponse;
    static constexpr std::string_view name = "BoxListResponse";
    static constexpr auto fields = Fields{field("active_box_id", &T::active_box_id), field("boxes", &T::boxes)};
};
template <>
struct Schema<quenlatch_store::boxes::BoxDeleteResponse> {
    using T = quenlatch_store::boxes::BoxDeleteResponse;
    static constexpr std::string_view name = "BoxDeleteResponse";
    static constexpr auto fields = Fields{field("deleted_id", &T::deleted_id),
                                              field("purged_files", &T::purged_files),
                                              field("active_box_id", &T::active_box_id)};
};
// Describes a type from box_templates; it stands ahead of BoxDoctorReport, whose cli_checks list
// holds it.
template <>
struct Schema<quenlatch_store::box_templates::CliToolCheck> {
    using T = quenlatch_store::box_templates::CliToolCheck;
    static constexpr std::string_view name = "CliToolCheck";
    static constexpr auto fields = Fields{field("tool", &T::tool), field("found", &T::found),
                                              field("resolved_path", &T::resolved_path).null_when_absent(),
                                              field("shimmed", &T::shimmed)};
};
template <>
struct Schema<quenlatch_store::boxes::BoxDoctorReport> {
    using T = quenlatch_store::boxes::BoxDoctorReport;
    static constexpr std::string_view name = "BoxDoctorReport";
    static constexpr auto fields = Fields{
        field("box", &T::box),
        field("bin_dir", &T::bin_dir),
        field("cli_checks", &T::cli_checks),
        field("warnings", &T::warnings),
        field("mcp_enabled_count", &T::mcp_enabled_count),
        field("mcp_total_count", &T::mcp_total_count),
        field("excluded_bloat_count", &T::excluded_bloat_count),
        field("healthy", &T::healthy),
    };
};
template <>
struct Schema<quenlatch_store::boxes::ActiveBoxSummary> {
    using T = quenlatch_store::boxes::ActiveBoxSummary;
    static constexpr std::string_view name = "ActiveBoxSummary";
    // Only description and hosted_drive_id carry the null_when_absent mark; the template fields
    // and the counts are optional without it.
    static constexpr auto fields = Fields{
        field("id", &T::id),
        field("name", &T::name),
        field("workspace_path", &T::workspace_path),
        field("mount_path", &T::mount_path),
        field("description", &T::description).null_when_absent(),
        field("hosted_drive_id", &T::hosted_drive_id).null_when_absent(),
        field("template_id", &T::template_id),
        field("template_name", &T::template_name),
        field("mcp_tool_count", &T::mcp_tool_count),
        field("cli_tool_count", &T::cli_tool_count),
    };
};
template <>
struct Schema<quenlatch_store::boxes::BoxTemplatesResponse> {
    using T = quenlatch_store::boxes::BoxTemplatesResponse;
    static constexpr std::string_view name = "BoxTemplatesResponse";
    static constexpr auto fields = Fields{field("templates", &T::templates),
                                              field("all_mcp_tools", &T::all_mcp_tools)};
};
template <>
struct Schema<quenlatch_store::boxes::TemplateDeleteResponse> {
    using T = quenlatch_store::boxes::TemplateDeleteResponse;
    static constexpr std::string_view name = "TemplateDeleteResponse";
    static constexpr auto fields = Fields{field("deleted_id", &T::deleted_id)};
};
}  // namespace quenlatch_protocol::json
