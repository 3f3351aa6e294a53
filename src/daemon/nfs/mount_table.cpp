/*
 * Tells whose mount a folder shows by comparing mount table entries with an identity computed from
 * the backing directory. mount_identity hashes the real path, and then that path with the
 * workspace id, into the sources to look for; stack_at ranks the entries found at the folder. Only
 * folder_mount goes on to open the folder, once the table shows an own mount on top, and refusal
 * turns the results that bar this workspace into errors. Nothing is cached, so an answer may be
 * outdated by the next mount or unmount.
 */
#include "daemon/nfs/mount_table.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/hash.hpp"
#include "platform/file_systems.hpp"
#include "protocol/utf8.hpp"
#include "store/mount/marker.hpp"

namespace quenlatch_daemon::nfs {

namespace fs = std::filesystem;
using quenlatch_platform::MountedFileSystem;

namespace {

constexpr std::string_view kSourcePrefix = "olto-drive:";
// Of the digest's 64 hexadecimal digits, enough to tell directories apart.
constexpr std::size_t kSourceDigits = 32;

// The path as the table would name it, without looking at the path itself.
std::string looked_up(const fs::path& folder) {
    // Only the parent is resolved, since realpath on the folder itself would touch a mount that
    // may be dead. With /home/u/link pointing to /data, /home/u/link/docs becomes /data/docs.
    const fs::path path(quenlatch_platform::folder_key(folder.native()));
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == ".." || !path.has_parent_path()) return path.native();
    char* parent = ::realpath(path.parent_path().c_str(), nullptr);
    if (parent == nullptr) return path.native();
    std::string resolved = parent;
    std::free(parent);
    // A parent of "/" already ends in the slash; a second one would give "//mnt", which equals no
    // mount point in the table.
    if (resolved.empty() || resolved.back() != '/') resolved += '/';
    return resolved + name.native();
}

bool is_ours(const MountedFileSystem& mounted, uid_t uid) { return mounted.type == kMountType && mounted.owner == uid; }

bool is_own(const MountedFileSystem& mounted, const MountIdentity& own, uid_t uid) {
    if (!is_ours(mounted, uid)) return false;
    if (mounted.source == kUnmarkedSource) return own.claims_unmarked;
    if (!own.earlier_source.empty() && mounted.source == own.earlier_source) return true;
    // An empty source means the identity could not be computed, so it must not match an entry
    // whose source is empty too.
    return !own.source.empty() && mounted.source == own.source;
}

MountStack stack_at(const std::vector<MountedFileSystem>& mounts, const fs::path& folder, const MountIdentity& own,
                    uid_t uid) {
    const std::string wanted = looked_up(folder);
    // Of mounts stacked at one folder, the last one listed is the one it shows.
    const MountedFileSystem* top = nullptr;
    bool own_below = false;
    bool other_workspace = false;
    for (const auto& mounted : mounts) {
        if (mounted.mount_point != wanted) continue;
        // Runs before top moves on, so it sees the mount about to be covered: own then foreign
        // ends as own_covered, foreign then own as own_on_top.
        if (top != nullptr && is_own(*top, own, uid)) own_below = true;
        top = &mounted;
        if (is_ours(mounted, uid) && !is_own(mounted, own, uid)) other_workspace = true;
    }
    if (top == nullptr) return MountStack::none;
    if (is_own(*top, own, uid)) return MountStack::own_on_top;
    if (own_below) return MountStack::own_covered;
    return other_workspace ? MountStack::other_workspace : MountStack::none;
}

// Whether the folder answers from its mount: only a mount whose helper has
// ended answers "Transport endpoint is not connected"; any other failure
// (EMFILE from a helper at its ceiling of open files) comes from a helper
// that is there.
bool answers(const fs::path& path) {
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return errno != ENOTCONN;
    // readdir returns null at the end of a directory too and leaves errno alone then, so a stale
    // value must be cleared first.
    errno = 0;
    const bool answered = ::readdir(directory) != nullptr || errno != ENOTCONN;
    ::closedir(directory);
    return answered;
}

}  // namespace

MountIdentity mount_identity(const fs::path& backing) {
    MountIdentity identity;
    std::error_code error;
    // Set before the path is resolved, so it holds even when the early returns below leave the
    // sources empty.
    identity.claims_unmarked = fs::is_regular_file(backing / quenlatch_store::mount::kMountMarker, error);
    const fs::path real = fs::canonical(backing, error);
    if (error) return identity;
    // The digest of the bytes given, one after the other.
    const auto source_of = [](std::initializer_list<std::string_view> parts) {
        quenlatch_core::hash::Sha256 digest;
        for (const std::string_view part : parts) digest.update(part);
        return std::string(kSourcePrefix) + quenlatch_core::hash::hex_digest(std::move(digest)).substr(0, kSourceDigits);
    };
    identity.earlier_source = source_of({real.native()});
    const auto registry = quenlatch_store::mount::read_mount_registry(backing);
    if (!registry || registry->workspace_id.empty()) return identity;
    // The null byte, which no path can contain, keeps the two parts apart: "/a" with id "bc" and
    // "/ab" with id "c" would otherwise hash alike.
    identity.source = source_of({real.native(), std::string_view("\0", 1), registry->workspace_id});
    return identity;
}

MountStack mount_stack(std::string_view mountinfo, const fs::path& folder, const MountIdentity& own, uid_t uid) {
    return stack_at(quenlatch_platform::parse_mountinfo(mountinfo), folder, own, uid);
}

MountStack own_mount_stack(const fs::path& folder, const fs::path& backing) {
    return own_mount_stack(folder, mount_identity(backing));
}

MountStack own_mount_stack(const fs::path& folder, const MountIdentity& own) {
    const auto mounts = quenlatch_platform::mounted_file_systems();
    // A table that cannot be read gives the same answer as a folder without mounts.
    if (!mounts) return MountStack::none;
    return stack_at(*mounts, folder, own, ::getuid());
}

FolderMount folder_mount(const fs::path& folder, const fs::path& backing) {
    switch (own_mount_stack(folder, backing)) {
        case MountStack::none: return FolderMount::none;
        case MountStack::own_covered: return FolderMount::covered;
        case MountStack::other_workspace: return FolderMount::other_workspace;
        case MountStack::own_on_top: break;
    }
    // Reached for own_on_top alone, so a folder under a foreign mount is not opened here.
    return answers(folder) ? FolderMount::served : FolderMount::dead;
}

std::optional<quenlatch_protocol::ProtocolError> refusal(FolderMount mounted, const fs::path& folder) {
    if (mounted == FolderMount::other_workspace) return refusal(MountStack::other_workspace, folder);
    if (mounted == FolderMount::covered) return refusal(MountStack::own_covered, folder);
    return std::nullopt;
}

std::optional<quenlatch_protocol::ProtocolError> refusal(MountStack stack, const fs::path& folder) {
    using quenlatch_protocol::ProtocolError;
    if (stack == MountStack::other_workspace)
        return ProtocolError::permission("directory is mounted by another workspace");
    if (stack == MountStack::own_covered)
        return ProtocolError::permission("another mount, not made by this workspace, is stacked over its native mount at " +
                                         quenlatch_protocol::utf8::lossy(folder.native()) + "; unmount that one first");
    return std::nullopt;
}

}  // namespace quenlatch_daemon::nfs
