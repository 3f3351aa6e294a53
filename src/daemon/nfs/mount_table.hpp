#pragma once

// Whose native mount a folder shows, read from the system's mount table
// without touching the folder (which may be a dead mount):
// /proc/self/mountinfo in the place of getmntinfo. Our mounts are FUSE
// mounts of type "fuse.olto-drive" made by the user ("user_id" among their
// options), and each one's source names the backing directory it serves,
// which only one workspace keeps: type, user and the loopback look are the
// same for every workspace of the user, so they never tell whose it is.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::nfs {

inline constexpr std::string_view kMountType = "fuse.olto-drive";
// The source of mounts made before it named their backing directory: one
// for every workspace.
inline constexpr std::string_view kUnmarkedSource = "127.0.0.1:/";

// What marks a workspace's mount of a folder in the mount table: the source
// made from the real path of its backing directory for the folder and the
// workspace id its marker names (empty while either is missing), so that a
// workspace made again at the same path never takes the mount of the one
// before; whether an unmarked mount there counts as its own, as it did
// before: where this workspace keeps a backing directory for the folder;
// and the source that mounts made before it named the workspace have, made
// from the path alone, which counts as its own likewise.
struct MountIdentity {
    std::string source;
    bool claims_unmarked = false;
    std::string earlier_source;
};
MountIdentity mount_identity(const std::filesystem::path& backing);

// Where a folder's mounts of ours stand, from the table alone: the last mount
// at the folder (the one it shows) is this workspace's; one of this workspace's
// is there under another mount stacked over it; only another workspace's
// mounts of ours are there; or none at all.
enum class MountStack { none, own_on_top, own_covered, other_workspace };
MountStack mount_stack(std::string_view mountinfo, const std::filesystem::path& folder, const MountIdentity& own,
                       uid_t uid);
// The same for this workspace's backing directory of the folder, from the
// system's table: it never waits on a mount, hung or not.
MountStack own_mount_stack(const std::filesystem::path& folder, const std::filesystem::path& backing);
MountStack own_mount_stack(const std::filesystem::path& folder, const MountIdentity& own);

// What the folder shows of this workspace's mount: its own mount on top
// that answers (served; a mount at its open-file ceiling that refuses to
// open the folder still answers) or that answers "Transport endpoint is not
// connected" because its helper has ended (dead), one of its own covered by
// another mount, another workspace's, or none. Opening the folder waits for
// its helper.
enum class FolderMount { none, served, dead, covered, other_workspace };
FolderMount folder_mount(const std::filesystem::path& folder, const std::filesystem::path& backing);

// Why a folder's mounts are not this workspace's to touch: another
// workspace's mount, or a mount it did not make stacked over its own;
// none when they are.
std::optional<quenlatch_protocol::ProtocolError> refusal(MountStack stack, const std::filesystem::path& folder);
std::optional<quenlatch_protocol::ProtocolError> refusal(FolderMount mounted, const std::filesystem::path& folder);

// Whether a mount of this workspace is at the folder, whatever its state.
inline bool holds_own(MountStack stack) { return stack == MountStack::own_on_top || stack == MountStack::own_covered; }
inline bool holds_own(FolderMount mounted) {
    return mounted == FolderMount::served || mounted == FolderMount::dead || mounted == FolderMount::covered;
}

}  // namespace quenlatch_daemon::nfs
