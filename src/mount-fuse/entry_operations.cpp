// Names: lookup, the calls that make or remove them, and the kernel's forgets.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mount-fuse/folder_calls.hpp"
#include "mount-fuse/operation_groups.hpp"

namespace quenlatch_daemon::mount_helper {

namespace {

void lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    reply_looked_up(req, look_up(folder_of(req), inode_of(req, parent), name));
}

void mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
    const Inode& dir = inode_of(req, parent);
    reply_made(req, dir, name, error_of(::mkdirat(dir.fd.get(), name, mode)));
}

void mknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t device) {
    const Inode& dir = inode_of(req, parent);
    reply_made(req, dir, name, error_of(::mknodat(dir.fd.get(), name, mode, device)));
}

void symlink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name) {
    const Inode& dir = inode_of(req, parent);
    reply_made(req, dir, name, error_of(::symlinkat(target, dir.fd.get(), name)));
}

void link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t new_parent, const char* new_name) {
    // linkat's AT_EMPTY_PATH needs a capability; the descriptor's /proc name does not.
    const ProcPath file(inode_of(req, ino).fd.get());
    const Inode& dir = inode_of(req, new_parent);
    reply_made(req, dir, new_name,
               error_of(::linkat(AT_FDCWD, file.text, dir.fd.get(), new_name, AT_SYMLINK_FOLLOW)));
}

void unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    ::fuse_reply_err(req, error_of(::unlinkat(inode_of(req, parent).fd.get(), name, 0)));
}

void rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
    ::fuse_reply_err(req, error_of(::unlinkat(inode_of(req, parent).fd.get(), name, AT_REMOVEDIR)));
}

void rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t new_parent, const char* new_name,
            unsigned int flags) {
    const int from = inode_of(req, parent).fd.get();
    const int to = inode_of(req, new_parent).fd.get();
    ::fuse_reply_err(req, error_of(::renameat2(from, name, to, new_name, flags)));
}

void forget(fuse_req_t req, fuse_ino_t ino, uint64_t lookups) {
    folder_of(req).inodes.forget(ino, lookups);
    ::fuse_reply_none(req);
}

void forget_multi(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
    for (size_t i = 0; i < count; ++i) folder_of(req).inodes.forget(forgets[i].ino, forgets[i].nlookup);
    ::fuse_reply_none(req);
}

}  // namespace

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
