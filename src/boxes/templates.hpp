#pragma once

// Box templates: the eight built into the program, and the starter files a
// new box receives from its template.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/boxes/manifest.hpp"
#include "protocol/json/codec.hpp"

namespace quenlatch_store::box_templates {

struct BoxTemplate {
    std::string id;
    std::string name;
    std::string category;
    std::string tagline;
    std::string grant_profile;
    std::vector<std::string> mcp_tools;
    std::vector<std::string> cli_tools;
    std::vector<std::string> starter_files;
    bool builtin = false;

    bool operator==(const BoxTemplate&) const = default;
};

std::vector<BoxTemplate> builtin_templates();
std::optional<BoxTemplate> find_builtin_template(std::string_view id);

struct StarterFile {
    std::string path;
    std::string text;
};

// One text per entry of the template's starter files, in that order.
std::vector<StarterFile> render_starter_files(const BoxTemplate& box_template, const BoxManifest& manifest,
                                              std::string_view box_name, std::string_view box_slug);

}  // namespace quenlatch_store::box_templates

namespace quenlatch_protocol::json {
template <>
struct Schema<quenlatch_store::box_templates::BoxTemplate> {
    using T = quenlatch_store::box_templates::BoxTemplate;
    static constexpr std::string_view name = "BoxTemplate";
    static constexpr auto fields = Fields{
        field("id", &T::id),
        field("name", &T::name),
        field("category", &T::category),
        field("tagline", &T::tagline),
        field("grant_profile", &T::grant_profile),
        field("mcp_tools", &T::mcp_tools),
        field("cli_tools", &T::cli_tools),
        field("starter_files", &T::starter_files),
        field("builtin", &T::builtin),
    };
};
}  // namespace quenlatch_protocol::json
