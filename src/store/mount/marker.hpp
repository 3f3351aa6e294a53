#pragma once

// The marker of a synchronized directory, ".olto-drive-mount.json": which
// workspace the folder belongs to, the revision its untouched files reflect
// and the actor its edits are committed as.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_store::mount {

inline constexpr std::string_view kMountMarker = ".olto-drive-mount.json";

struct MountRegistry {
    std::string workspace_id;
    std::uint64_t revision = 0;
    std::string actor;

    bool operator==(const MountRegistry&) const = default;
};

// Unavailable with the system's text when it cannot be read; Integrity
// "invalid workspace mount registry: ..." when it is not a MountRegistry.
quenlatch_protocol::Result<MountRegistry> read_mount_registry(const std::filesystem::path& directory);
quenlatch_protocol::Result<void> write_mount_registry(const std::filesystem::path& directory,
                                                      const MountRegistry& registry);

// Sets "base_revision" of the directory's checkout marker, keeping its other
// members; nothing when there is no checkout marker.
quenlatch_protocol::Result<void> set_checkout_base(const std::filesystem::path& directory, std::uint64_t revision);

// The backing directory of a native mount at `mount_point`: "mounts" and the
// SHA-256 of the mount point's bytes as given, under the workspace directory.
std::filesystem::path native_backing(const std::filesystem::path& workspace, const std::filesystem::path& mount_point);
// Whether the backing directory of `mount_point` holds a marker that is a regular file.
bool has_native_backing(const std::filesystem::path& workspace, const std::filesystem::path& mount_point);
// Whether `folder` (or, with `native`, its backing directory) holds a marker of any kind.
bool is_synchronized_directory(const std::filesystem::path& workspace, const std::filesystem::path& folder,
                               bool native);

}  // namespace quenlatch_store::mount

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_store::mount::MountRegistry> {
    using T = quenlatch_store::mount::MountRegistry;
    static constexpr std::string_view name = "MountRegistry";
    static constexpr auto fields = Fields{
        field("workspace_id", &T::workspace_id),
        field("revision", &T::revision),
        field("actor", &T::actor),
    };
};

}  // namespace quenlatch_protocol::json
