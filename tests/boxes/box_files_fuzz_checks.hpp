#pragma once

// What every text must satisfy as one of the boxes' files, shared by the
// libFuzzer target and the replay of its corpus. An input's first line names
// the file, the rest is its text: "manifest" a box's "box-manifest.json",
// "registry" the per-user "boxes.json", "templates" the custom templates'
// "box-templates.json". Each is written to a private scratch folder and read
// by the program's own loader: reading never crashes; what reads saves to a
// file that reads to the same value; the registry always has an active box
// and keeps every box's folder one plain name inside the boxes root; a custom
// template never passes for a built-in one.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "boxes/registry.hpp"
#include "boxes/template_store.hpp"
#include "store/boxes/manifest.hpp"

namespace box_files_fuzz {

namespace fs = std::filesystem;
namespace boxes = quenlatch_store::boxes;
namespace bt = quenlatch_store::box_templates;
using quenlatch_protocol::ErrorKind;

// One folder per process, removed when it ends.
inline const fs::path& scratch() {
    struct Folder {
        fs::path path;
        Folder() {
            std::string pattern = (fs::temp_directory_path() / "olto-box-files-fuzz-XXXXXX").string();
            path = ::mkdtemp(pattern.data());
            fs::create_directories(path / "home");
            fs::create_directories(path / "box");
        }
        ~Folder() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return folder.path;
}

inline void write_file(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A loader's refusal of a file that does not read: Integrity, naming the file.
inline std::optional<std::string> refused_as_promised(const quenlatch_protocol::ProtocolError& error,
                                                      std::string_view what) {
    if (error.kind() != ErrorKind::Integrity || !error.message().starts_with(what))
        return "refused otherwise than promised: " + error.to_string();
    return std::nullopt;
}

inline std::optional<std::string> check_manifest(std::string_view text) {
    const fs::path box = scratch() / "box";
    write_file(box / bt::kManifestFileName, text);
    const auto loaded = bt::load_box_manifest(box);
    if (!loaded) return refused_as_promised(loaded.error(), "invalid box manifest ");
    if (!*loaded) return std::string("a regular manifest file read as absent");
    if (auto saved = bt::save_box_manifest(box, **loaded); !saved) return "saving failed: " + saved.error().to_string();
    const auto again = bt::load_box_manifest(box);
    if (!again || !*again || **again != **loaded) return std::string("a saved manifest reads back otherwise");
    return std::nullopt;
}

inline std::optional<std::string> check_loaded_registry(const boxes::BoxRegistry& registry) {
    if (registry.boxes().empty()) return std::string("a registry without boxes");
    bool active_listed = false;
    for (const auto& entry : registry.boxes()) {
        active_listed = active_listed || entry.id == registry.active_box_id();
        const auto folder = registry.box_dir(entry);
        if (folder && (folder->parent_path() != registry.boxes_root() || folder->filename() != entry.slug ||
                       entry.slug == "." || entry.slug == ".."))
            return "a box folder outside the boxes root: " + folder->string();
    }
    if (!active_listed) return "the active box is none of the boxes: " + registry.active_box_id();
    return std::nullopt;
}

inline std::optional<std::string> check_registry(std::string_view text) {
    const fs::path file = scratch() / "boxes.json";
    write_file(file, text);
    std::vector<boxes::BoxEntry> read;
    std::string active;
    {
        const auto registry = boxes::BoxRegistry::load_at(file, scratch() / "home");
        if (!registry) return refused_as_promised(registry.error(), "invalid boxes registry ");
        if (auto broken = check_loaded_registry(*registry)) return broken;
        if (auto saved = registry->save(); !saved) return "saving failed: " + saved.error().to_string();
        read = registry->boxes();
        active = registry->active_box_id();
    }
    const auto again = boxes::BoxRegistry::load_at(file, scratch() / "home");
    if (!again || again->boxes() != read || again->active_box_id() != active)
        return std::string("a saved registry reads back otherwise");
    return std::nullopt;
}

inline std::optional<std::string> check_templates(std::string_view text) {
    const fs::path file = scratch() / "box-templates.json";
    write_file(file, text);
    const auto store = bt::TemplateStore::load_at(file);
    if (!store) return refused_as_promised(store.error(), "invalid box templates registry ");
    for (const auto& custom : store->custom()) {
        if (custom.builtin) return "a custom template passes for a built-in one: " + custom.id;
        const bt::BoxManifest manifest{custom.id, custom.name, custom.grant_profile, custom.mcp_tools, custom.cli_tools,
                                       false};
        if (bt::render_starter_files(custom, manifest, "Box", "box").size() != custom.starter_files.size())
            return std::string("a starter file left out");
    }
    for (const auto& builtin : bt::builtin_templates())
        if (store->find(builtin.id) != builtin) return "a custom template shadows the built-in " + builtin.id;
    if (auto saved = store->save(); !saved) return "saving failed: " + saved.error().to_string();
    const auto again = bt::TemplateStore::load_at(file);
    if (!again || again->custom() != store->custom()) return std::string("saved templates read back otherwise");
    return std::nullopt;
}

inline std::optional<std::string> check_box_file(std::string_view input) {
    const auto line = input.find('\n');
    if (line == std::string_view::npos) return std::nullopt;
    const std::string_view file = input.substr(0, line);
    const std::string_view text = input.substr(line + 1);
    if (file == "manifest") return check_manifest(text);
    if (file == "registry") return check_registry(text);
    if (file == "templates") return check_templates(text);
    return std::nullopt;
}

}  // namespace box_files_fuzz
