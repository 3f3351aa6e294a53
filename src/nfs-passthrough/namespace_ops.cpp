// Lookups and the operations that change the name space: creations, links,
// removal and renaming, each followed by bringing the handle table up to date.

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nfs-passthrough/passthrough_fs.hpp"

namespace quenlatch_nfs::passthrough {

namespace {

// An exclusive creation keeps its verifier in the new file's access and
// modification seconds (RFC 1813, section 3.3.8), where a repeat of the same
// creation finds it, also after a restart.
timespec verifier_half(const Verifier& verifier, int half) {
    // Reads four bytes big-endian, bytes 0 to 3 for half 0 and 4 to 7 for half 1: 00 00 01 02
    // gives 258 seconds.
    std::uint32_t seconds = 0;
    for (int i = 0; i < 4; ++i) seconds = (seconds << 8) | verifier[4 * half + i];
    return {static_cast<time_t>(seconds), 0};
}

bool holds_verifier(const Metadata& meta, const Verifier& verifier) {
    // Both times must match to the nanosecond, with zero nanoseconds. Once the file has been
    // written to, its modification time has moved on and a repeat is no longer recognised.
    return meta.is_regular() && meta.atime == nfstime3{static_cast<std::uint32_t>(verifier_half(verifier, 0).tv_sec), 0} &&
           meta.mtime == nfstime3{static_cast<std::uint32_t>(verifier_half(verifier, 1).tv_sec), 0};
}

}  // namespace

NfsResult<std::uint64_t> PassthroughFs::lookup(std::uint64_t dir, std::string_view name) {
    const auto directory = resolve_dir(dir);
    if (!directory) return nfs_fail(directory.error());
    const auto path = child_path(directory->path, name);
    if (!path) return nfs_fail(path.error());
    // Registering the path yields the id and the attributes; a lookup answers the id alone.
    const auto found = register_path(*path);
    if (!found) return nfs_fail(found.error());
    return found->id;
}

NfsResult<Created> PassthroughFs::create_file(std::uint64_t dir, std::string_view name, const sattr3& attributes,
                                              const UnixCred& caller) {
    const auto directory = resolve_dir(dir);
    if (!directory) return nfs_fail(directory.error());
    const auto path = new_child_path(directory->path, name);
    if (!path) return nfs_fail(path.error());
    // Without O_EXCL an existing regular file is opened and answered like a new one. O_NOFOLLOW
    // makes a symbolic link of that name fail with ELOOP, which map_errno turns into NFS3ERR_IO,
    // instead of opening what it points to.
    const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nfs_fail(map_errno(errno));
    auto descriptor = std::make_shared<Descriptor>(fd);
    auto meta = stat_fd(fd);
    if (!meta) return nfs_fail(meta.error());
    if (!meta->is_regular()) return nfs_fail(nfsstat3::NFS3ERR_IO);  // a FIFO of that name
    (void)file_setattr_sync(fd, attributes);
    chown_new_path(*path, dir, directory->path, caller);
    // The first metadata served to check the type. It is read again here because the steps in
    // between can change the mode, size, owner and times, and the table and the reply should show
    // the final state.
    meta = stat_fd(fd);
    if (!meta) return nfs_fail(meta.error());
    const std::uint64_t id = file_id(*meta);
    const fattr3 recorded = table_.note_path_with_meta(id, *path, *meta);
    // The cache is keyed by file id, which is known only once the metadata has been read.
    fd_cache_.cache_fd(id, std::move(descriptor));
    directory_changed(dir);
    return Created{id, recorded};
}

// Behaves exactly as create_file, so a regular file that already exists is no error here either.
NfsResult<Created> PassthroughFs::create_with_cred(std::uint64_t dir, std::string_view name, const sattr3& attributes,
                                                   const UnixCred& caller) {
    return create_file(dir, name, attributes, caller);
}

NfsResult<std::uint64_t> PassthroughFs::create_exclusive_with_cred(std::uint64_t dir, std::string_view name,
                                                                   const Verifier& verifier, const UnixCred& caller) {
    const auto directory = resolve_dir(dir);
    if (!directory) return nfs_fail(directory.error());
    const auto path = new_child_path(directory->path, name);
    if (!path) return nfs_fail(path.error());
    // O_EXCL makes the check and the creation one step: of several callers racing for a name, one
    // creates the file and the others get EEXIST and go on to the verifier comparison.
    const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Saved because lstat_path makes a system call of its own that may overwrite errno before
        // it is mapped below.
        const int error = errno;
        // A repeat of the same creation answers the file it made.
        if (error == EEXIST)
            if (const auto existing = lstat_path(*path); existing && holds_verifier(*existing, verifier)) {
                // The file is left untouched on a repeat; only its path and attributes are noted
                // again, and the directory is not reported as changed.
                const std::uint64_t id = file_id(*existing);
                table_.note_path_with_meta(id, *path, *existing);
                return id;
            }
        return nfs_fail(map_errno(error));
    }
    auto descriptor = std::make_shared<Descriptor>(fd);
    // The first element is the access time and the second the modification time, the same halves
    // holds_verifier compares. A verifier of 00 00 00 05 00 00 00 09 is stored as access time 5
    // and modification time 9.
    const timespec times[2] = {verifier_half(verifier, 0), verifier_half(verifier, 1)};
    // A failure here fails the whole creation, since a repeat could not be recognised without the
    // stored verifier.
    if (::futimens(fd, times) != 0) return nfs_fail(map_errno(errno));
    // A change of owner moves only the ctime, so the verifier in the other two times survives it.
    chown_new_path(*path, dir, directory->path, caller);
    const auto meta = stat_fd(fd);
    if (!meta) return nfs_fail(meta.error());
    const std::uint64_t id = file_id(*meta);
    table_.note_path_with_meta(id, *path, *meta);
    fd_cache_.cache_fd(id, std::move(descriptor));
    directory_changed(dir);
    return id;
}

NfsResult<Created> PassthroughFs::mkdir_with_cred(std::uint64_t dir, std::string_view name, const UnixCred& caller) {
    const auto directory = resolve_dir(dir);
    if (!directory) return nfs_fail(directory.error());
    const auto path = new_child_path(directory->path, name);
    if (!path) return nfs_fail(path.error());
    // The process's umask is taken off 0777. An existing name of any type gives EEXIST and so
    // NFS3ERR_EXIST.
    if (::mkdir(path->c_str(), 0777) != 0) return nfs_fail(map_errno(errno));
    chown_new_path(*path, dir, directory->path, caller);
    // Registered after the change of owner, so that the attributes read here include it.
    const auto created = register_path(*path);
    // Comes before the result is examined: the directory exists by now, even if registering it
    // failed.
    directory_changed(dir);
    return created;
}

// The attributes passed in are not applied. The target is stored as given and need not exist.
NfsResult<Created> PassthroughFs::symlink(std::uint64_t dir, std::string_view name, std::string_view target,
                                          const sattr3&) {
    const auto directory = resolve_dir(dir);
    if (!directory) return nfs_fail(directory.error());
    const auto path = new_child_path(directory->path, name);
    if (!path) return nfs_fail(path.error());
    // The C string would end at the embedded null, and the link would silently point to a
    // shortened target.
    if (target.find('\0') != std::string_view::npos) return nfs_fail(nfsstat3::NFS3ERR_IO);
    if (::symlink(std::string(target).c_str(), path->c_str()) != 0) return nfs_fail(map_errno(errno));
    const auto created = register_path(*path);
    directory_changed(dir);
    return created;
}

NfsResult<std::string> PassthroughFs::readlink(std::uint64_t id) {
    const auto object = resolve(id);
    if (!object) return nfs_fail(object.error());
    // One byte more than the recorded size, because readlink does not report truncation. A 5-byte
    // target gets a 6-byte buffer: a length of 5 is complete, while 6 fills the buffer and may be
    // cut off, so the loop retries with 12. The extra byte also keeps a size of 0 from giving a
    // buffer that doubling could not enlarge.
    std::string target(object->meta.size + 1, '\0');
    for (;;) {
        const ssize_t length = ::readlink(object->path.c_str(), target.data(), target.size());
        // An object that is not a symbolic link ends here with EINVAL, which becomes NFS3ERR_IO.
        if (length < 0) return nfs_fail(map_errno(errno));
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);  // the link grew meanwhile
    }
}

NfsResult<fattr3> PassthroughFs::link(std::uint64_t id, std::uint64_t dir, std::string_view name) {
    const auto source = resolve(id);
    if (!source) return nfs_fail(source.error());
    const auto directory = resolve_dir(dir);
    if (!directory) return nfs_fail(directory.error());
    const auto path = new_child_path(directory->path, name);
    if (!path) return nfs_fail(path.error());
    // With flags 0 a symbolic link is not followed: the new name refers to the link itself. A link
    // across file systems fails with EXDEV, which becomes NFS3ERR_IO.
    if (::linkat(AT_FDCWD, source->path.c_str(), AT_FDCWD, path->c_str(), 0) != 0) return nfs_fail(map_errno(errno));
    // The new name shares the source's device and inode numbers, so file_id gives it the same id.
    const auto linked = register_path(*path);
    // Done before the check below, because the new name exists even when registering it failed.
    directory_changed(dir);
    if (!linked) return nfs_fail(linked.error());
    return linked->attributes;
}

NfsResult<void> PassthroughFs::remove(std::uint64_t dir, std::string_view name) {
    const auto directory = resolve_dir(dir);
    if (!directory) return nfs_fail(directory.error());
    const auto path = new_child_path(directory->path, name);
    if (!path) return nfs_fail(path.error());
    // Read before the removal: afterwards the name is gone, and with it the device and inode
    // numbers that give the id to forget.
    const auto meta = lstat_path(*path);
    if (!meta) return nfs_fail(meta.error());
    // The metadata describes the name itself, so a symbolic link to a directory is unlinked and
    // its target stays. A directory that still has entries fails in rmdir.
    const int result = meta->is_directory() ? ::rmdir(path->c_str()) : ::unlink(path->c_str());
    if (result != 0) return nfs_fail(map_errno(errno));
    forget_path(file_id(*meta), *path);
    directory_changed(dir);
    return {};
}

NfsResult<void> PassthroughFs::rename(std::uint64_t from_dir, std::string_view from_name, std::uint64_t to_dir,
                                      std::string_view to_name) {
    const auto from_directory = resolve_dir(from_dir);
    if (!from_directory) return nfs_fail(from_directory.error());
    const auto to_directory = resolve_dir(to_dir);
    if (!to_directory) return nfs_fail(to_directory.error());
    const auto from_path = new_child_path(from_directory->path, from_name);
    if (!from_path) return nfs_fail(from_path.error());
    const auto to_path = new_child_path(to_directory->path, to_name);
    if (!to_path) return nfs_fail(to_path.error());
    const auto source = lstat_path(*from_path);
    if (!source) return nfs_fail(source.error());
    const std::uint64_t source_id = file_id(*source);
    // Read before the rename, which may replace this object. An error is not returned, since a
    // target that does not exist is the ordinary case.
    const auto target = lstat_path(*to_path);
    // On failure the table is still untouched, so nothing has to be undone.
    if (::rename(from_path->c_str(), to_path->c_str()) != 0) return nfs_fail(map_errno(errno));
    // When both names are hard links to one file, rename succeeds without doing anything and both
    // names remain, so the table must keep both paths.
    if (!target || file_id(*target) != source_id) {
        // The replaced object loses only this path; if it has other hard links, their paths stay
        // recorded.
        if (target) forget_path(file_id(*target), *to_path);
        // The new path first, so that the moved object's entry never empties
        // and keeps its descriptor and pending writes.
        if (const auto moved = lstat_path(*to_path))
            table_.note_path_with_meta(source_id, *to_path, *moved);
        else
            table_.note_path(source_id, *to_path);
        forget_path(source_id, *from_path);
    }
    directory_changed(from_dir);
    // A rename within one directory reports that directory once.
    if (to_dir != from_dir) directory_changed(to_dir);
    return {};
}

}  // namespace quenlatch_nfs::passthrough
