// Construction, the resolution of ids to paths, and the file system's
// identity and limits.

#include "nfs-passthrough/passthrough_fs.hpp"

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace quenlatch_nfs::passthrough {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

// "pelfinV1" until a sync fails; then the count of failures is folded in.
constexpr Verifier kBaseVerifier = {'p', 'e', 'l', 'f', 'i', 'n', 'V', '1'};

// File id (8 bytes), birth seconds (8) and nanoseconds (4), little-endian.
constexpr std::size_t kHandleSize = 20;

// Writes the low bytes of the value first, so the layout doesn't depend on the host's byte order:
// 0x0102 in two bytes becomes 02 01. The handle must already reach at + bytes, since nothing is
// grown or checked here.
void put_le(nfs_fh3& handle, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) handle[at + i] = static_cast<char>(value >> (8 * i));
}

std::uint64_t get_le(const nfs_fh3& handle, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    // Goes from the highest byte down, shifting each earlier one up. The cast to an unsigned byte
    // matters where char is signed: 0x80 would otherwise widen to a negative number and set all
    // the bits above it.
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(handle[at + i]);
    return value;
}

// An inode number can be reused, so a matching id alone doesn't prove it is the same object; the
// birth settles it. Where no birth was recorded, the id alone decides.
bool names_object(const Metadata& meta, std::uint64_t id, const std::optional<Birth>& birth) {
    return file_id(meta) == id && (!birth || birth_of(meta) == *birth);
}

}  // namespace

Result<std::shared_ptr<PassthroughFs>> PassthroughFs::create(const std::string& root, PassthroughOptions options) {
    // Without trailing slashes, "/srv/a//" becomes "/srv/a", while "/" stays as it is. child_path
    // relies on this when it compares a directory with the root and measures against the root's
    // length.
    std::string normalized = root;
    while (normalized.size() > 1 && normalized.back() == '/') normalized.pop_back();
    const auto meta = lstat_path(normalized);
    if (!meta || !meta->is_directory())
        return fail(ProtocolError::not_found("the backing directory " + root + " cannot be served"));
    if (!options.sync_data)
        options.sync_data = [](int fd) { return ::fdatasync(fd) == 0 ? 0 : errno; };
    const std::uint64_t id = file_id(*meta);
    std::shared_ptr<PassthroughFs> fs(new PassthroughFs(normalized, id, std::move(options)));
    // The root has to be in the table before the first call: resolve answers NFS3ERR_STALE for an
    // id the table doesn't know, and every walk in path_to_id starts from this one.
    fs->table_.note_path_with_meta(id, normalized, *meta);
    return fs;
}

PassthroughFs::PassthroughFs(std::string root, std::uint64_t root_id, PassthroughOptions options)
    : root_(std::move(root)), root_id_(root_id), uid_(::getuid()), gid_(::getgid()), options_(std::move(options)) {}

NfsResult<PassthroughFs::Resolved> PassthroughFs::resolve(std::uint64_t id) {
    const auto known = table_.snapshot(id);
    if (!known) return nfs_fail(nfsstat3::NFS3ERR_STALE);
    // The common case of one recorded path costs a single metadata lookup. With several paths, or
    // when the only one no longer names the object, verify_path_of sorts out which still hold.
    if (known->paths.size() == 1) {
        auto meta = lstat_path(known->paths.front());
        if (meta && names_object(*meta, id, known->birth)) return Resolved{known->paths.front(), *meta};
    }
    return verify_path_of(id);
}

NfsResult<PassthroughFs::Resolved> PassthroughFs::verify_path_of(std::uint64_t id) {
    std::optional<Metadata> kept;
    // The callback accepts a path only if it still names the object, and keeps the metadata of the
    // first one accepted. The dereference of that metadata below relies on a path coming back only
    // after such an acceptance.
    const auto path = table_.keep_paths(id, [&](const std::string& candidate, const std::optional<Birth>& birth) {
        auto meta = lstat_path(candidate);
        if (!meta || !names_object(*meta, id, birth)) return false;
        if (!kept) kept = *meta;
        return true;
    });
    if (!path) {
        // The cached descriptor goes together with the last path, or it would hold the removed
        // file open under an id that now answers stale.
        fd_cache_.evict_fd(id);
        return nfs_fail(nfsstat3::NFS3ERR_STALE);
    }
    return Resolved{*path, *kept};
}

NfsResult<PassthroughFs::Resolved> PassthroughFs::resolve_dir(std::uint64_t id) {
    auto dir = resolve(id);
    if (dir && !dir->meta.is_directory()) return nfs_fail(nfsstat3::NFS3ERR_NOTDIR);
    return dir;
}

NfsResult<std::string> PassthroughFs::child_path(const std::string& dir, std::string_view name) const {
    if (name.empty() || name == ".") return dir;
    if (name == "..") {
        if (dir == root_) return root_;
        const auto slash = dir.rfind('/');
        // Going up never leaves the root. With root "/srv/a", the parent of "/srv/a/b" has its
        // slash at 6, which is not below the root's length of 6, so the result is "/srv/a"; a
        // slash further left gives the root itself.
        if (slash == std::string::npos || slash < root_.size()) return root_;
        return dir.substr(0, slash);
    }
    // A slash would let one name reach through several directories, and a NUL would cut the path
    // short once it is passed to a system call as a C string.
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return nfs_fail(nfsstat3::NFS3ERR_ACCES);
    std::string path = dir;
    path.push_back('/');
    path.append(name);
    return path;
}

NfsResult<std::string> PassthroughFs::new_child_path(const std::string& dir, std::string_view name) const {
    if (name.empty() || name == "." || name == "..") return nfs_fail(nfsstat3::NFS3ERR_ACCES);
    return child_path(dir, name);
}

NfsResult<Created> PassthroughFs::register_path(const std::string& path) {
    const auto meta = lstat_path(path);
    if (!meta) return nfs_fail(meta.error());
    const std::uint64_t id = file_id(*meta);
    return Created{id, table_.note_path_with_meta(id, path, *meta)};
}

void PassthroughFs::forget_path(std::uint64_t id, const std::string& path) {
    if (table_.forget_path(id, path)) fd_cache_.evict_fd(id);
}

void PassthroughFs::directory_changed(std::uint64_t dir) {
    table_.invalidate_attr(dir);
    listings_.drop(dir);
}

void PassthroughFs::chown_new_path(const std::string& path, std::uint64_t parent_id, const std::string& parent_path,
                                   const UnixCred& caller) {
    // The parent's set-group-id bit is remembered in the table, so a run of creations in one
    // directory looks the parent up once for as long as the entry lasts.
    std::optional<bool> set_group_id = table_.set_group_id(parent_id);
    if (!set_group_id) {
        const auto parent = lstat_path(parent_path);
        set_group_id = parent && (parent->mode & S_ISGID) != 0;
        table_.store_set_group_id(parent_id, *set_group_id);
    }
    constexpr uid_t kUnchanged = static_cast<uid_t>(-1);
    if (caller.uid == uid_) {
        // Nothing needs changing when the daemon acts for its own user and the group is either
        // inherited from the set-group-id parent or already the daemon's; this saves a system call
        // per creation.
        if (*set_group_id || caller.gid == gid_) return;
        (void)::chown(path.c_str(), caller.uid, caller.gid);
        return;
    }
    // A refusal leaves the daemon's ownership; the creation still succeeds.
    (void)::chown(path.c_str(), caller.uid, *set_group_id ? kUnchanged : caller.gid);
}

NfsResult<fsinfo3> PassthroughFs::fsinfo(std::uint64_t id) {
    fsinfo3 info;
    // The attributes are optional in the reply: if they can't be read they are left out, and the
    // limits are still answered.
    if (auto attributes = getattr(id)) info.obj_attributes = *attributes;
    info.rtmax = kMaxTransfer;
    info.rtpref = 126976;
    info.rtmult = kMaxTransfer;
    info.wtmax = kMaxTransfer;
    info.wtpref = kMaxTransfer;
    info.wtmult = kMaxTransfer;
    info.dtpref = kMaxTransfer;
    // 2^37 bytes, which is 128 GiB. The time step below is given as seconds and nanoseconds, so it
    // is one millisecond.
    info.maxfilesize = 137438953472ULL;
    info.time_delta = {0, 1000000};
    info.properties = 0x1b;  // FSF3_LINK, FSF3_SYMLINK, FSF3_HOMOGENEOUS, FSF3_CANSETTIME
    return info;
}

// A handle holds the file id and the birth of the object it was given for,
// so that a handle kept over a removal names nothing, also when a new
// object at the same path gets the freed inode number (and so the same id).
nfs_fh3 PassthroughFs::id_to_fh(std::uint64_t id) const {
    const Birth birth = table_.birth(id).value_or(Birth{});
    nfs_fh3 handle(kHandleSize, '\0');
    put_le(handle, 0, id, 8);
    // Seconds before 1970 are negative and survive the trip through the unsigned type: -1 is
    // stored as eight 0xff bytes, and fh_to_id casts it back to -1.
    put_le(handle, 8, static_cast<std::uint64_t>(birth.seconds), 8);
    put_le(handle, 16, birth.nanoseconds, 4);
    return handle;
}

NfsResult<std::uint64_t> PassthroughFs::fh_to_id(const nfs_fh3& handle) const {
    if (handle.size() != kHandleSize) return nfs_fail(nfsstat3::NFS3ERR_BADHANDLE);
    const std::uint64_t id = get_le(handle, 0, 8);
    const Birth recorded{static_cast<std::int64_t>(get_le(handle, 8, 8)), static_cast<std::uint32_t>(get_le(handle, 16, 4))};
    // Only a recorded birth that differs makes the handle stale here. An id with no birth in the
    // table passes, and resolve decides about it when an operation uses it.
    if (const auto current = table_.birth(id); current && *current != recorded) return nfs_fail(nfsstat3::NFS3ERR_STALE);
    return id;
}

NfsResult<std::uint64_t> PassthroughFs::path_to_id(std::string_view path) {
    std::uint64_t current = root_id_;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // Leading, doubled and trailing slashes yield empty components, which are skipped:
        // "/a//b/" looks up "a" and then "b". An empty path gives the root.
        if (component.empty()) continue;
        const auto next = lookup(current, component);
        if (!next) return next;
        current = *next;
    }
    return current;
}

Verifier PassthroughFs::serverid() const {
    Verifier verifier = kBaseVerifier;
    const std::uint64_t failures = failed_syncs_.load();
    // Mixes the count in with its lowest byte first: after one failure 'p' (0x70) turns into 'q'
    // (0x71), and with none the base stays as it is.
    for (int i = 0; i < 8; ++i) verifier[i] ^= static_cast<std::uint8_t>(failures >> (8 * i));
    return verifier;
}

void PassthroughFs::sync_failed() { failed_syncs_.fetch_add(1); }

}  // namespace quenlatch_nfs::passthrough
