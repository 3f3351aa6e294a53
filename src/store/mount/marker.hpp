#pragma once

// The marker of a synchronized directory, ".olto-drive-mount.json": which
// workspace the folder belongs to, the revision its untouched files reflect
// and the actor its edits are committed as.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "protocol/json/codec.hpp"
#include "protocol/protocol_error.hpp"
#include "protocol/records/entry.hpp"

namespace quenlatch_store::mount {

inline constexpr std::string_view kMountMarker = ".olto-drive-mount.json";

// A local edit held back as a conflict that is still open: neither committed
// again nor refreshed until the conflict is closed. `kind` and the rest say
// what the folder held at the path then (no kind: nothing), so that the
// outcome of the closed conflict replaces only what is still that.
struct HeldEdit {
    std::string path;
    std::string conflict_id;
    std::optional<quenlatch_protocol::EntryKind> kind;
    std::uint64_t length = 0;
    std::optional<std::string> content_id;
    std::optional<std::string> symlink;

    bool operator==(const HeldEdit&) const = default;
};

// An entry in the folder that the workspace cannot hold, left out of its
// commits: a link, or anything else (a pipe, socket or device, a name the
// path rules refuse, a tree too deep). A name that is not UTF-8 is kept with
// its bad bytes replaced. `deleted`: the folder deleted an entry of the
// workspace, which keeps it, since its deletion is what was left out.
struct LeftOutEntry {
    std::string path;
    std::string reason;
    bool link = true;
    bool deleted = false;

    bool operator==(const LeftOutEntry&) const = default;
};

// How a left-out entry is told: "link PATH is left out of the folder's
// commits: REASON", or "entry PATH ..." for anything but a link; a deleted
// one "entry PATH is kept in the workspace although deleted here, its
// deletion left out of the folder's commits: REASON". PATH is on one line,
// and a letter in it that is not in NFC is spelled by its code points
// ("cafe\u0301.txt").
std::string left_out_text(const LeftOutEntry& entry);
// How many entries a report names, however many are left out.
inline constexpr std::size_t kLeftOutNamed = 5;
// The first kLeftOutNamed entries' texts, one after the other ("; " between
// them), then "; and N more entries are left out" for the rest.
std::string left_out_texts(const std::vector<LeftOutEntry>& entries);

struct MountRegistry {
    std::string workspace_id;
    std::uint64_t revision = 0;
    std::string actor;
    std::vector<HeldEdit> held;
    std::vector<LeftOutEntry> left_out;

    bool operator==(const MountRegistry&) const = default;
};

// Unavailable with the system's text when it cannot be read; Integrity
// "invalid workspace mount registry: ..." when it is not a MountRegistry.
quenlatch_protocol::Result<MountRegistry> read_mount_registry(const std::filesystem::path& directory);
// The marker's text read as above. Its paths are refreshed and committed in
// the folder: one that would reach outside it is refused.
quenlatch_protocol::Result<MountRegistry> mount_registry_from_text(std::string_view text);
quenlatch_protocol::Result<void> write_mount_registry(const std::filesystem::path& directory,
                                                      const MountRegistry& registry);

// Sets "base_revision" of the directory's checkout marker, keeping its other
// members; nothing when there is no checkout marker.
quenlatch_protocol::Result<void> set_checkout_base(const std::filesystem::path& directory, std::uint64_t revision);

// The base revision of a checkout marker of `workspace_id` in the directory,
// as a folder detached earlier keeps it; none without such a marker.
quenlatch_protocol::Result<std::optional<std::uint64_t>> detached_checkout_base(const std::filesystem::path& directory,
                                                                               std::string_view workspace_id);

// The backing directory of a native mount at `mount_point`: "mounts" and the
// SHA-256 of the mount point's bytes in one spelling (quenlatch_platform::
// folder_key), under the workspace directory.
std::filesystem::path native_backing(const std::filesystem::path& workspace, const std::filesystem::path& mount_point);
// Whether the backing directory of `mount_point` holds a marker that is a regular file.
bool has_native_backing(const std::filesystem::path& workspace, const std::filesystem::path& mount_point);
// Whether `folder` is where this workspace's native mount was: its backing
// directory holds a marker and the folder none of its own (as a folder
// synchronized since keeps). What such a folder holds while no mount covers
// it was saved for the drive.
bool native_mount_folder(const std::filesystem::path& workspace, const std::filesystem::path& folder);
// After its native mount ended, a folder's files are in its backing
// directory: moved back in one step into the folder, when that is empty (or
// absent) and on the same file system, they are the folder's own again.
void take_back_native_backing(const std::filesystem::path& workspace, const std::filesystem::path& folder);
// Whether `folder` (or, with `native`, its backing directory) holds a marker of any kind.
bool is_synchronized_directory(const std::filesystem::path& workspace, const std::filesystem::path& folder,
                               bool native);

}  // namespace quenlatch_store::mount

namespace quenlatch_protocol::json {

template <>
struct Schema<quenlatch_store::mount::HeldEdit> {
    using T = quenlatch_store::mount::HeldEdit;
    static constexpr std::string_view name = "HeldEdit";
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field("conflict_id", &T::conflict_id),
        field("kind", &T::kind),
        field("length", &T::length).with_default(),
        field("content_id", &T::content_id),
        field("symlink", &T::symlink),
    };
};

template <>
struct Schema<quenlatch_store::mount::LeftOutEntry> {
    using T = quenlatch_store::mount::LeftOutEntry;
    static constexpr std::string_view name = "LeftOutEntry";
    static constexpr auto fields = Fields{
        field("path", &T::path),
        field("reason", &T::reason),
        field("link", &T::link).defaults_to([] { return true; }),
        field("deleted", &T::deleted).with_default(),
    };
};

template <>
struct Schema<quenlatch_store::mount::MountRegistry> {
    using T = quenlatch_store::mount::MountRegistry;
    static constexpr std::string_view name = "MountRegistry";
    static constexpr auto fields = Fields{
        field("workspace_id", &T::workspace_id),
        field("revision", &T::revision),
        field("actor", &T::actor),
        field("held", &T::held).with_default().omitted_when_empty(),
        field("left_out", &T::left_out).with_default().omitted_when_empty(),
    };
};

}  // namespace quenlatch_protocol::json
