#pragma once

// What every text must satisfy as a synchronized folder's marker,
// ".olto-drive-mount.json", shared by the libFuzzer target and the replay of
// its corpus: reading it never crashes; a marker read writes back to a text
// that reads to the same marker; every path it names lies inside the folder,
// a held edit's as the workspace tree keeps it; a left-out entry is told on
// one line.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/path.hpp"
#include "protocol/json/codec.hpp"
#include "store/mount/marker.hpp"

namespace mount_marker_fuzz {

namespace mount = quenlatch_store::mount;
namespace json = quenlatch_protocol::json;

inline bool strictly_inside_folder(const std::string& path) {
    const std::filesystem::path folder("/folder");
    const std::string joined = (folder / path).lexically_normal().string();
    return joined.starts_with("/folder/") && joined.size() > 8 && path.find('\0') == std::string::npos;
}

inline std::optional<std::string> check_mount_marker(std::string_view input) {
    const auto registry = mount::mount_registry_from_text(input);
    if (!registry) {
        if (registry.error().kind() != quenlatch_protocol::ErrorKind::Integrity ||
            !registry.error().message().starts_with("invalid workspace mount registry: "))
            return "marker refused otherwise than promised: " + registry.error().to_string();
        return std::nullopt;
    }
    const std::string written = json::to_compact(*registry);
    const auto again = mount::mount_registry_from_text(written);
    if (!again) return "written marker does not read back: " + again.error().message();
    if (*again != *registry) return std::string("written marker reads back otherwise");
    for (const auto& edit : registry->held) {
        const auto canonical = quenlatch_core::path::canonical_path(edit.path);
        if (!strictly_inside_folder(edit.path) || !canonical || *canonical != edit.path)
            return "held edit outside the workspace tree accepted: " + edit.path;
    }
    for (const auto& entry : registry->left_out) {
        if (!strictly_inside_folder(entry.path)) return "left-out entry outside the folder accepted: " + entry.path;
        for (const char c : mount::left_out_text({entry.path, "", entry.link}))
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::string("left-out entry told on more than one line");
    }
    return std::nullopt;
}

}  // namespace mount_marker_fuzz
