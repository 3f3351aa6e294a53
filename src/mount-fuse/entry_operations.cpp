// Names: lookup, the calls that make or remove them, and the kernel's forgets.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mount-fuse/folder_calls.hpp"
#include "mount-fuse/operation_groups.hpp"

namespace quenlatch_daemon::mount_helper {

namespace {

// The parent's O_PATH descriptor is the directory look_up works in. When path_or_reply gives none,
// the error is already replied, and a second reply to the same request must not follow.
void lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    const auto dir = path_or_reply(req, parent);
    if (dir) reply_looked_up(req, look_up(folder_of(req), parent, (*dir)->get(), name));
}

void mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
    const auto dir = path_or_reply(req, parent);
    // The directory is made while the arguments are evaluated, so reply_made starts from the
    // outcome: 0 leads to a lookup of the new name, an errno such as EEXIST goes straight to the
    // kernel.
    if (dir) reply_made(req, parent, (*dir)->get(), name, error_of(::mkdirat((*dir)->get(), name, mode)));
}

void mknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t device) {
    const auto dir = path_or_reply(req, parent);
    if (dir) reply_made(req, parent, (*dir)->get(), name, error_of(::mknodat((*dir)->get(), name, mode, device)));
}

void symlink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name) {
    const auto dir = path_or_reply(req, parent);
    if (dir) reply_made(req, parent, (*dir)->get(), name, error_of(::symlinkat(target, (*dir)->get(), name)));
}

void link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t new_parent, const char* new_name) {
    const auto file = path_or_reply(req, ino);
    if (!file) return;
    const auto dir = path_or_reply(req, new_parent);
    if (!dir) return;
    // linkat's AT_EMPTY_PATH needs a capability; the descriptor's /proc name does not.
    const ProcPath from((*file)->get());
    // The /proc name is itself a link, so AT_SYMLINK_FOLLOW is needed to reach the file behind the
    // descriptor; without it linkat would try to link the /proc entry.
    reply_made(req, new_parent, (*dir)->get(), new_name,
               error_of(::linkat(AT_FDCWD, from.text, (*dir)->get(), new_name, AT_SYMLINK_FOLLOW)));
}

// Removes `name` from `parent` by `remove`; the file that stood there loses that name.
template <typename Remove>
void remove_name(fuse_req_t req, fuse_ino_t parent, const char* name, Remove remove) {
    const auto dir = path_or_reply(req, parent);
    if (!dir) return;
    struct stat st {};
    // Read before the removal, because afterwards the name no longer tells which file it stood
    // for. A failed stat does not stop the removal, whose own result decides the reply.
    const bool known = ::fstatat((*dir)->get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const int error = error_of(remove((*dir)->get()));
    // The table gives up the name only when the removal succeeded; after ENOTEMPTY, say, the name
    // still stands and must stay known.
    if (error == 0 && known) folder_of(req).inodes.unnamed(st, parent, name);
    ::fuse_reply_err(req, error);
}

void unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    remove_name(req, parent, name, [name](int dir) { return ::unlinkat(dir, name, 0); });
}

void rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
    // AT_REMOVEDIR makes unlinkat act as rmdir, which takes empty directories only.
    remove_name(req, parent, name, [name](int dir) { return ::unlinkat(dir, name, AT_REMOVEDIR); });
}

void rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t new_parent, const char* new_name,
            unsigned int flags) {
    const auto from = path_or_reply(req, parent);
    if (!from) return;
    const auto to = path_or_reply(req, new_parent);
    if (!to) return;
    struct stat moved {};
    struct stat replaced {};
    // Both names are read before the rename, since afterwards they stand for other files. A free
    // new_name just leaves `replacing` false.
    const bool moving = ::fstatat((*from)->get(), name, &moved, AT_SYMLINK_NOFOLLOW) == 0;
    const bool replacing = ::fstatat((*to)->get(), new_name, &replaced, AT_SYMLINK_NOFOLLOW) == 0;
    const int error = error_of(::renameat2((*from)->get(), name, (*to)->get(), new_name, flags));
    // Two names of one file: the rename changes nothing.
    const bool same = moving && replacing && moved.st_dev == replaced.st_dev && moved.st_ino == replaced.st_ino;
    if (error == 0 && !same) {
        InodeTable& inodes = folder_of(req).inodes;
        // The file at new_name is dealt with before the moved one takes that name. Renaming a onto
        // b drops b from the old b, then moves the other file from a to b; with RENAME_EXCHANGE
        // the old b becomes a instead.
        if (replacing) {
            if ((flags & RENAME_EXCHANGE) != 0)
                inodes.renamed(replaced, new_parent, new_name, parent, name);
            else
                inodes.unnamed(replaced, new_parent, new_name);
        }
        if (moving) inodes.renamed(moved, parent, name, new_parent, new_name);
    }
    ::fuse_reply_err(req, error);
}

void forget(fuse_req_t req, fuse_ino_t ino, uint64_t lookups) {
    // One forget can give back several lookups at once, and it takes no answer: fuse_reply_none
    // only ends the request.
    folder_of(req).inodes.forget(ino, lookups);
    ::fuse_reply_none(req);
}

void forget_multi(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
    for (size_t i = 0; i < count; ++i) folder_of(req).inodes.forget(forgets[i].ino, forgets[i].nlookup);
    ::fuse_reply_none(req);
}

}  // namespace

// Sets only the slots of this group and leaves the others as the caller passed them.
void add_entry_operations(fuse_lowlevel_ops& operations) {
    operations.lookup = lookup;
    operations.mkdir = mkdir;
    operations.mknod = mknod;
    operations.symlink = symlink;
    operations.link = link;
    operations.unlink = unlink;
    operations.rmdir = rmdir;
    operations.rename = rename;
    operations.forget = forget;
    operations.forget_multi = forget_multi;
}

}  // namespace quenlatch_daemon::mount_helper
