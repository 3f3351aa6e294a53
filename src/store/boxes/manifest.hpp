#pragma once

// "box-manifest.json" in a box's workspace directory: the template the box
// came from, its grant profile and its MCP and command-line allow-lists.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_store::box_templates {

using quenlatch_protocol::Result;

inline constexpr const char* kManifestFileName = "box-manifest.json";

struct BoxManifest {
    std::string template_id;
    std::string template_name;
    std::string grant_profile;
    std::vector<std::string> mcp_tools;
    std::vector<std::string> cli_tools;
    bool starter_files_seeded = false;

    bool operator==(const BoxManifest&) const = default;
};

// Nothing when the file is absent or not a regular file; Integrity
// "invalid box manifest {path}: ..." when it does not read.
Result<std::optional<BoxManifest>> load_box_manifest(const std::filesystem::path& workspace);
Result<void> save_box_manifest(const std::filesystem::path& workspace, const BoxManifest& manifest);
// A regular file's whole text, nothing when absent or not a regular file.
Result<std::optional<std::string>> read_regular_file(const std::filesystem::path& path);

}  // namespace quenlatch_store::box_templates

namespace quenlatch_protocol::json {
template <>
struct Schema<quenlatch_store::box_templates::BoxManifest> {
    using T = quenlatch_store::box_templates::BoxManifest;
    static constexpr std::string_view name = "BoxManifest";
    static constexpr auto fields = Fields{
        field("template_id", &T::template_id),     field("template_name", &T::template_name),
        field("grant_profile", &T::grant_profile), field("mcp_tools", &T::mcp_tools),
        field("cli_tools", &T::cli_tools),         field("starter_files_seeded", &T::starter_files_seeded),
    };
};
}  // namespace quenlatch_protocol::json
