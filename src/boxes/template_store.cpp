/*
 * Keeps the user's own box templates in a JSON file and offers them together with the built-in
 * ones. TemplateStore loads the file whole, changes its list in memory and writes it whole again;
 * the built-ins are never written. The BoxRegistry methods at the end load a new store for each
 * call, so they see the file as it is at that time. Ids are kept unique across both kinds when a
 * template is saved, and a lookup tries the built-ins first.
 */
#include "boxes/template_store.hpp"

#include <algorithm>

#include "boxes/bin_dir.hpp"
#include "boxes/catalogue.hpp"
#include "boxes/registry.hpp"
#include "crypto/keys/key_files.hpp"

namespace quenlatch_store::box_templates {

namespace fs = std::filesystem;
namespace json = quenlatch_protocol::json;
using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;

// The path is set before reading, so a store answered for a missing file can still save and
// thereby create it.
Result<TemplateStore> TemplateStore::load_at(fs::path path) {
    TemplateStore store;
    store.path_ = std::move(path);
    QL_TRY(const std::optional<std::string> text, read_regular_file(store.path_));
    if (!text) return store;
    // An empty array stands for an empty store.
    if (auto empty = json::from_text<std::vector<BoxTemplate>>(*text); empty && empty->empty()) return store;
    auto file = json::from_text<CustomTemplatesFile>(*text);
    if (!file)
        return fail(ProtocolError::integrity("invalid box templates registry " + store.path_.string() + ": " +
                                             file.error().message()));
    store.templates_ = std::move(file->templates);
    // Whatever the file says, its templates are marked as custom; only the built-in list supplies
    // built-in ones.
    for (BoxTemplate& custom : store.templates_) custom.builtin = false;
    return store;
}

Result<void> TemplateStore::save() const {
    return quenlatch_crypto::keys::write_private_file(path_, json::to_indented(CustomTemplatesFile{templates_}));
}

std::vector<BoxTemplate> TemplateStore::list_all() const {
    std::vector<BoxTemplate> all = builtin_templates();
    all.insert(all.end(), templates_.begin(), templates_.end());
    return all;
}

// If the file holds a template with a built-in's id, the built-in is the one answered.
std::optional<BoxTemplate> TemplateStore::find(std::string_view id) const {
    if (auto builtin = find_builtin_template(id)) return builtin;
    for (const BoxTemplate& custom : templates_)
        if (custom.id == id) return custom;
    return std::nullopt;
}

Result<BoxTemplate> TemplateStore::save_custom(std::string_view name, const std::optional<std::string>& tagline,
                                               std::string_view grant_profile,
                                               const std::vector<std::string>& mcp_tools,
                                               const std::vector<std::string>& cli_tools,
                                               std::vector<std::string> starter_files) {
    const std::string trimmed = trim(name);
    if (trimmed.empty()) return fail(ProtocolError::invalid("template name cannot be empty"));
    // All three validations come before the list is touched, so a refused profile or tool leaves
    // the store as it was.
    QL_TRY(std::string profile, validate_grant_profile(grant_profile));
    QL_TRY(std::vector<std::string> mcp, validate_mcp_tools(mcp_tools));
    QL_TRY(std::vector<std::string> cli, validate_cli_tools(cli_tools));

    const std::string slug = boxes::slugify(trimmed);
    const auto taken = [&](const std::string& id) {
        return find_builtin_template(id).has_value() ||
               std::ranges::any_of(templates_, [&](const BoxTemplate& t) { return t.id == id; });
    };
    // The id "custom" is kept free because effective_manifest gives it to boxes without a
    // template. If "dev" were built in, saving "dev" would give "dev-custom".
    std::string id = find_builtin_template(slug) || slug == "custom" ? slug + "-custom" : slug;
    // Numbers are added to the plain slug, not to the "-custom" form: a second "notes" becomes
    // "notes-2", and when "dev-custom" is taken, "dev-2" is tried next. The loop ends because the
    // list is finite.
    for (int n = 2; taken(id); ++n) id = slug + "-" + std::to_string(n);

    std::string line = tagline ? trim(*tagline) : std::string{};
    // A blank tagline counts as none. Three MCP tools and two CLI tools under "agent" give "Custom
    // box template — 3 MCP tools, 2 CLI tools (agent)".
    if (line.empty())
        line = "Custom box template — " + std::to_string(mcp.size()) + " MCP tools, " + std::to_string(cli.size()) +
               " CLI tools (" + profile + ")";
    if (starter_files.empty()) starter_files.emplace_back("AGENTS.md");
    // The values are matched to the fields by position, so their order must follow BoxTemplate.
    // The moves come after the tagline has read the list sizes and the profile.
    BoxTemplate created{std::move(id), trimmed,       "custom",      std::move(line), std::move(profile),
                        std::move(mcp), std::move(cli), std::move(starter_files), false};
    // Pushed as a copy, since the caller is answered the same template, and before save, which
    // writes templates_.
    templates_.push_back(created);
    QL_CHECK(save());
    return created;
}

// Built-ins are tested first, so trying to delete one reports a permission error and not that it
// is missing.
Result<std::string> TemplateStore::delete_custom(std::string_view id) {
    if (find_builtin_template(id))
        return fail(ProtocolError::permission("cannot delete built-in template '" + std::string(id) + "'"));
    const auto found = std::ranges::find_if(templates_, [&](const BoxTemplate& t) { return t.id == id; });
    if (found == templates_.end())
        return fail(ProtocolError::not_found("custom template '" + std::string(id) + "'"));
    templates_.erase(found);
    QL_CHECK(save());
    return std::string(id);
}

}  // namespace quenlatch_store::box_templates

namespace quenlatch_store::boxes {

using box_templates::TemplateStore;

Result<BoxTemplatesResponse> BoxRegistry::templates() const {
    QL_TRY(const TemplateStore store, TemplateStore::load_at(templates_file()));
    return BoxTemplatesResponse{store.list_all(), box_templates::all_mcp_tools()};
}

// Takes the profile and tools from the box's effective manifest, so a box without a stored
// manifest can be saved as a template too.
Result<box_templates::BoxTemplate> BoxRegistry::save_template(std::string_view key, std::string_view name,
                                                              const std::optional<std::string>& tagline) const {
    QL_TRY(const BoxEntry entry, find(key));
    const BoxManifest manifest = effective_manifest(entry);
    QL_TRY(TemplateStore store, TemplateStore::load_at(templates_file()));
    // The starter files come from the template the box was made from. That template may have been
    // deleted, or the id may be plain "custom"; then AGENTS.md alone is used.
    const auto origin = store.find(manifest.template_id);
    std::vector<std::string> starter = origin ? origin->starter_files : std::vector<std::string>{"AGENTS.md"};
    return store.save_custom(name, tagline, manifest.grant_profile, manifest.mcp_tools, manifest.cli_tools,
                             std::move(starter));
}

// Changes the templates file only. Boxes that name the template keep its id, and a later
// save_template on one of them finds no origin.
Result<std::string> BoxRegistry::delete_template(std::string_view id) const {
    QL_TRY(TemplateStore store, TemplateStore::load_at(templates_file()));
    return store.delete_custom(id);
}

}  // namespace quenlatch_store::boxes
