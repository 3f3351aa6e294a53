#pragma once

// Custom templates, kept in "box-templates.json" beside the box registry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boxes/templates.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_store::box_templates {

struct CustomTemplatesFile {
    std::vector<BoxTemplate> templates;
};

class TemplateStore {
public:
    // Empty when there is no regular file at `path`; nothing is created.
    static Result<TemplateStore> load_at(std::filesystem::path path);
    Result<void> save() const;

    const std::vector<BoxTemplate>& custom() const { return templates_; }
    // The built-in templates, then the custom ones.
    std::vector<BoxTemplate> list_all() const;
    // A built-in template by id, else the first custom one.
    std::optional<BoxTemplate> find(std::string_view id) const;
    Result<BoxTemplate> save_custom(std::string_view name, const std::optional<std::string>& tagline,
                                    std::string_view grant_profile, const std::vector<std::string>& mcp_tools,
                                    const std::vector<std::string>& cli_tools,
                                    std::vector<std::string> starter_files);
    Result<std::string> delete_custom(std::string_view id);

private:
    std::filesystem::path path_;
    std::vector<BoxTemplate> templates_;
};

}  // namespace quenlatch_store::box_templates

namespace quenlatch_protocol::json {
template <>
struct Schema<quenlatch_store::box_templates::CustomTemplatesFile> {
    using T = quenlatch_store::box_templates::CustomTemplatesFile;
    static constexpr std::string_view name = "CustomTemplatesFile";
    static constexpr auto fields = Fields{field("templates", &T::templates).with_default()};
};
}  // namespace quenlatch_protocol::json
