#include "mount-fuse/fuse_operations.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mount-fuse/directory_listing.hpp"
#include "mount-fuse/nfs_attributes.hpp"
#include "mount-fuse/nfs_call.hpp"

namespace quenlatch_daemon::nfs::mount_helper {

namespace {

// Up to 1 MiB a call, the largest transfer the server offers.
constexpr unsigned kLargestTransfer = 1U << 20;

MountedFileSystem& mounted(fuse_req_t req) { return *static_cast<MountedFileSystem*>(::fuse_req_userdata(req)); }

// Whether an operation must see the node's writes still on their way.
enum class Writes { Ignored, Landed };

// Runs `body(connection, handle)` with the handle of `ino` on a connection
// of the pool; replies the errno it answers (0: it replied itself). A
// failed call leaves nothing of `ino` trusted.
template <class Body>
void on_node(fuse_req_t req, fuse_ino_t ino, Body body, Writes writes = Writes::Ignored) {
    MountedFileSystem& fs = mounted(req);
    auto handle = fs.inodes.handle(ino);
    if (!handle) {
        ::fuse_reply_err(req, ESTALE);
        return;
    }
    if (writes == Writes::Landed) fs.writes.wait(*handle);
    const Lease lease = fs.pool.take();
    if (!lease) {
        ::fuse_reply_err(req, EIO);
        return;
    }
    fs.inodes.begin_call(ino);
    fs.reads.drop(ino);
    const int error = body(*lease, as_fh(*handle));
    if (error != 0) {
        fs.inodes.drop_attributes(ino);
        ::fuse_reply_err(req, error);
    }
    fs.inodes.end_call(ino);
}

constexpr auto kIgnoreReply = [](auto&) {};

// The handle of a second inode an operation names; ESTALE is replied when
// the kernel no longer holds it.
std::optional<std::string> second_handle(fuse_req_t req, fuse_ino_t ino) {
    auto handle = mounted(req).inodes.handle(ino);
    if (!handle) ::fuse_reply_err(req, ESTALE);
    return handle;
}

// Replies success to an operation that answers nothing else.
int acknowledge(fuse_req_t req, int error) {
    if (error == 0) ::fuse_reply_err(req, 0);
    return error;
}

diropargs3 dirop(nfs_fh3 dir, const char* name) {
    diropargs3 where{};
    where.dir = dir;
    where.name = const_cast<char*>(name);
    return where;
}

std::optional<fattr3> attributes_of(const post_op_attr& attributes) {
    if (attributes.attributes_follow == 0) return std::nullopt;
    return attributes.post_op_attr_u.attributes;
}

// What a call that names a new or found entry gave back.
struct Found {
    std::string handle;
    std::optional<fattr3> attributes;
};

Found found_from(const post_op_fh3& handle, const post_op_attr& attributes) {
    Found found;
    if (handle.handle_follows != 0)
        found.handle.assign(handle.post_op_fh3_u.handle.data.data_val, handle.post_op_fh3_u.handle.data.data_len);
    found.attributes = attributes_of(attributes);
    return found;
}

int lookup_call(NfsConnection& connection, nfs_fh3 dir, const char* name, Found& found) {
    LOOKUP3args args{};
    args.what = dirop(dir, name);
    return nfs_call<LOOKUP3res>(connection, ::rpc_nfs3_lookup_async, args, [&](LOOKUP3res& reply) {
        const LOOKUP3resok& ok = reply.LOOKUP3res_u.resok;
        found.handle.assign(ok.object.data.data_val, ok.object.data.data_len);
        found.attributes = attributes_of(ok.obj_attributes);
    });
}

int getattr_call(NfsConnection& connection, nfs_fh3 object, std::optional<fattr3>& attributes) {
    GETATTR3args args{};
    args.object = object;
    return nfs_call<GETATTR3res>(connection, ::rpc_nfs3_getattr_async, args,
                                 [&](GETATTR3res& reply) { attributes = reply.GETATTR3res_u.resok.obj_attributes; });
}

// Asks the server for what the reply that made or found an entry left out.
int complete(NfsConnection& connection, nfs_fh3 dir, const char* name, Found& found) {
    if (found.handle.empty()) {
        if (const int error = lookup_call(connection, dir, name, found); error != 0) return error;
    }
    if (found.attributes) return 0;
    return getattr_call(connection, as_fh(found.handle), found.attributes);
}

// The kernel's entry for a complete `found`, counting one lookup of it.
fuse_entry_param entry_for(fuse_req_t req, const Found& found) {
    const MountedFileSystem& fs = mounted(req);
    fuse_entry_param entry{};
    entry.ino = fs.inodes.remember(found.handle);
    entry.attr = to_stat(*found.attributes);
    entry.attr_timeout = fs.cache_seconds;
    entry.entry_timeout = fs.cache_seconds;
    return entry;
}

int reply_entry(fuse_req_t req, NfsConnection& connection, nfs_fh3 dir, const char* name, Found found) {
    // Attributes read while writes of the file were on their way are asked again.
    if (!found.handle.empty() && mounted(req).writes.wait(found.handle)) found.attributes.reset();
    if (const int error = complete(connection, dir, name, found); error != 0) return error;
    const fuse_entry_param entry = entry_for(req, found);
    ::fuse_reply_entry(req, &entry);
    return 0;
}

int reply_attributes(fuse_req_t req, fuse_ino_t ino, NfsConnection& connection, nfs_fh3 object,
                     std::optional<fattr3> attributes) {
    if (!attributes) {
        if (const int error = getattr_call(connection, object, attributes); error != 0) return error;
    }
    MountedFileSystem& fs = mounted(req);
    fs.inodes.note_attributes(ino, *attributes, Clock::now());
    const struct stat st = to_stat(*attributes);
    ::fuse_reply_attr(req, &st, fs.cache_seconds);
    return 0;
}

void reply_missing(fuse_req_t req, double seconds) {
    fuse_entry_param missing{};
    missing.entry_timeout = seconds;
    ::fuse_reply_entry(req, &missing);
}

// A name about to be made in `dir`: the directory's attributes move, and
// the name is no longer known missing.
void making(fuse_req_t req, fuse_ino_t dir, const char* name) {
    MountedFileSystem& fs = mounted(req);
    fs.inodes.drop_attributes(dir);
    fs.inodes.note_name(dir, name, Clock::now());
}

// A making call failed: the server may know names the helper does not.
int made(fuse_req_t req, fuse_ino_t dir, int error) {
    if (error != 0) mounted(req).inodes.drop_names(dir);
    return error;
}

void init(void*, fuse_conn_info* connection) {
    connection->max_write = kLargestTransfer;
    connection->max_readahead = kLargestTransfer;
    // O_TRUNC comes as a setattr of the size, one NFS call like any other.
    connection->want &= ~FUSE_CAP_ATOMIC_O_TRUNC;
}

void lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
    // Each file an untar makes is looked up first; in a directory it made
    // moments ago, the server would only say what the helper knows.
    if (const auto left = mounted(req).inodes.known_missing(parent, name, Clock::now())) {
        reply_missing(req, *left);
        return;
    }
    on_node(req, parent, [&](NfsConnection& connection, nfs_fh3 dir) {
        Found found;
        const int error = lookup_call(connection, dir, name, found);
        if (error == ENOENT) {
            // A missing name is kept as long as a present one.
            reply_missing(req, mounted(req).cache_seconds);
            return 0;
        }
        if (error != 0) return error;
        return reply_entry(req, connection, dir, name, std::move(found));
    });
}

void forget(fuse_req_t req, fuse_ino_t ino, uint64_t lookups) {
    mounted(req).inodes.forget(ino, lookups);
    ::fuse_reply_none(req);
}

void forget_multi(fuse_req_t req, size_t count, fuse_forget_data* forgets) {
    for (size_t i = 0; i < count; ++i) mounted(req).inodes.forget(forgets[i].ino, forgets[i].nlookup);
    ::fuse_reply_none(req);
}

void getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
    on_node(
        req, ino,
        [&](NfsConnection& connection, nfs_fh3 object) {
            return reply_attributes(req, ino, connection, object, std::nullopt);
        },
        Writes::Landed);
}

void setattr(fuse_req_t req, fuse_ino_t ino, struct stat* wanted, int to_set, fuse_file_info*) {
    // A chown or chmod to what the file already has (tar's chown of each
    // file it makes) is answered from the attributes seen moments ago; a
    // write on its way renews them when it lands.
    MountedFileSystem& fs = mounted(req);
    auto fresh = fs.inodes.fresh_attributes(ino, Clock::now());
    if (const auto handle = fs.inodes.handle(ino); !fresh && handle && fs.writes.wait(*handle))
        fresh = fs.inodes.fresh_attributes(ino, Clock::now());
    if (fresh && changes_nothing(*wanted, to_set, fresh->attributes)) {
        const struct stat st = to_stat(fresh->attributes);
        ::fuse_reply_attr(req, &st, fresh->seconds_left);
        return;
    }
    on_node(req, ino, [&](NfsConnection& connection, nfs_fh3 object) {
        SETATTR3args args{};
        args.object = object;
        args.new_attributes = to_sattr(*wanted, to_set);
        std::optional<fattr3> after;
        const int error = nfs_call<SETATTR3res>(connection, ::rpc_nfs3_setattr_async, args, [&](SETATTR3res& reply) {
            after = attributes_of(reply.SETATTR3res_u.resok.obj_wcc.after);
        });
        if (error != 0) return error;
        return reply_attributes(req, ino, connection, object, after);
    }, Writes::Landed);
}

void readlink(fuse_req_t req, fuse_ino_t ino) {
    on_node(req, ino, [&](NfsConnection& connection, nfs_fh3 link) {
        READLINK3args args{};
        args.symlink = link;
        return nfs_call<READLINK3res>(connection, ::rpc_nfs3_readlink_async, args, [&](READLINK3res& reply) {
            ::fuse_reply_readlink(req, reply.READLINK3res_u.resok.data);
        });
    });
}

void mkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode) {
    making(req, parent, name);
    on_node(req, parent, [&](NfsConnection& connection, nfs_fh3 dir) {
        MKDIR3args args{};
        args.where = dirop(dir, name);
        args.attributes = mode_only(mode);
        Found found;
        int error = nfs_call<MKDIR3res>(connection, ::rpc_nfs3_mkdir_async, args, [&](MKDIR3res& reply) {
            found = found_from(reply.MKDIR3res_u.resok.obj, reply.MKDIR3res_u.resok.obj_attributes);
        });
        if (error == 0) error = complete(connection, dir, name, found);
        if (made(req, parent, error) != 0) return error;
        const fuse_entry_param entry = entry_for(req, found);
        mounted(req).inodes.note_attributes(entry.ino, *found.attributes, Clock::now());
        mounted(req).inodes.note_made_directory(entry.ino, Clock::now());
        ::fuse_reply_entry(req, &entry);
        return 0;
    });
}

void symlink(fuse_req_t req, const char* target, fuse_ino_t parent, const char* name) {
    making(req, parent, name);
    on_node(req, parent, [&](NfsConnection& connection, nfs_fh3 dir) {
        SYMLINK3args args{};
        args.where = dirop(dir, name);
        args.symlink.symlink_attributes = no_changes();
        args.symlink.symlink_data = const_cast<char*>(target);
        Found found;
        const int error = nfs_call<SYMLINK3res>(connection, ::rpc_nfs3_symlink_async, args, [&](SYMLINK3res& reply) {
            found = found_from(reply.SYMLINK3res_u.resok.obj, reply.SYMLINK3res_u.resok.obj_attributes);
        });
        return made(req, parent, error) != 0 ? error : reply_entry(req, connection, dir, name, std::move(found));
    });
}

void link(fuse_req_t req, fuse_ino_t ino, fuse_ino_t new_parent, const char* new_name) {
    auto dir = second_handle(req, new_parent);
    if (!dir) return;
    making(req, new_parent, new_name);
    on_node(req, ino, [&](NfsConnection& connection, nfs_fh3 file) {
        LINK3args args{};
        args.file = file;
        args.link = dirop(as_fh(*dir), new_name);
        Found found;
        found.handle.assign(file.data.data_val, file.data.data_len);
        const int error = nfs_call<LINK3res>(connection, ::rpc_nfs3_link_async, args, [&](LINK3res& reply) {
            found.attributes = attributes_of(reply.LINK3res_u.resok.file_attributes);
        });
        return made(req, new_parent, error) != 0 ? error : reply_entry(req, connection, args.link.dir, new_name, std::move(found));
    });
}

void unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
    mounted(req).inodes.drop_attributes(parent);
    on_node(req, parent, [&](NfsConnection& connection, nfs_fh3 dir) {
        REMOVE3args args{};
        args.object = dirop(dir, name);
        return acknowledge(req, nfs_call<REMOVE3res>(connection, ::rpc_nfs3_remove_async, args, kIgnoreReply));
    });
}

void rmdir(fuse_req_t req, fuse_ino_t parent, const char* name) {
    mounted(req).inodes.drop_attributes(parent);
    on_node(req, parent, [&](NfsConnection& connection, nfs_fh3 dir) {
        RMDIR3args args{};
        args.object = dirop(dir, name);
        return acknowledge(req, nfs_call<RMDIR3res>(connection, ::rpc_nfs3_rmdir_async, args, kIgnoreReply));
    });
}

void rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t new_parent, const char* new_name,
            unsigned int flags) {
    // NFSv3 has no rename that refuses or exchanges.
    if (flags != 0) {
        ::fuse_reply_err(req, EINVAL);
        return;
    }
    auto to_dir = second_handle(req, new_parent);
    if (!to_dir) return;
    mounted(req).inodes.drop_attributes(parent);
    making(req, new_parent, new_name);
    on_node(req, parent, [&](NfsConnection& connection, nfs_fh3 from_dir) {
        RENAME3args args{};
        args.from = dirop(from_dir, name);
        args.to = dirop(as_fh(*to_dir), new_name);
        const int error = nfs_call<RENAME3res>(connection, ::rpc_nfs3_rename_async, args, kIgnoreReply);
        return acknowledge(req, made(req, new_parent, error));
    });
}

void open(fuse_req_t req, fuse_ino_t, fuse_file_info*) {
    // NFS has no open: the server checks each call. Answered "not
    // implemented", the kernel stops sending opens and releases of files
    // (two trips through the helper per file read) and keeps their cached
    // pages while the file's size and modification time do not move.
    ::fuse_reply_err(req, ENOSYS);
}

void create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
    making(req, parent, name);
    on_node(req, parent, [&](NfsConnection& connection, nfs_fh3 dir) {
        CREATE3args args{};
        args.where = dirop(dir, name);
        const bool exclusive = (fi->flags & O_EXCL) != 0;
        args.how.mode = exclusive ? GUARDED : UNCHECKED;
        args.how.createhow3_u.obj_attributes = mode_only(mode);
        if ((fi->flags & O_TRUNC) != 0) {
            args.how.createhow3_u.obj_attributes.size.set_it = 1;
            args.how.createhow3_u.obj_attributes.size.set_size3_u.size = 0;
        }
        Found found;
        const int error = nfs_call<CREATE3res>(connection, ::rpc_nfs3_create_async, args, [&](CREATE3res& reply) {
            found = found_from(reply.CREATE3res_u.resok.obj, reply.CREATE3res_u.resok.obj_attributes);
        });
        if (made(req, parent, error) != 0) return error;
        if (const int completed = complete(connection, dir, name, found); completed != 0) return completed;
        const fuse_entry_param entry = entry_for(req, found);
        // Only a file made new here has no other call about it in flight.
        if (exclusive) mounted(req).inodes.note_attributes(entry.ino, *found.attributes, Clock::now());
        mounted(req).reads.drop(entry.ino);
        fi->keep_cache = 1;
        ::fuse_reply_create(req, &entry, fi);
        return 0;
    });
}

void read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
    MountedFileSystem& fs = mounted(req);
    if (offset == 0) {
        if (const auto content = fs.reads.take(ino, Clock::now())) {
            ::fuse_reply_buf(req, content->data(), std::min(size, content->size()));
            return;
        }
    }
    on_node(req, ino, [&](NfsConnection& connection, nfs_fh3 file) {
        std::optional<SiblingBatch> siblings;
        if (offset == 0) siblings.emplace(fs.reads, fs.inodes, fs.writes, ino, connection);
        READ3args args{};
        args.file = file;
        args.offset = static_cast<offset3>(offset);
        args.count = static_cast<count3>(std::min<size_t>(size, kLargestTransfer));
        return nfs_call<READ3res>(connection, ::rpc_nfs3_read_async, args, [&](READ3res& reply) {
            const READ3resok& ok = reply.READ3res_u.resok;
            if (const auto attributes = attributes_of(ok.file_attributes))
                mounted(req).inodes.note_attributes(ino, *attributes, Clock::now());
            ::fuse_reply_buf(req, ok.data.data_val, std::min<size_t>(ok.count, ok.data.data_len));
        });
    }, Writes::Landed);
}

// Writes go out unstable, as a local file system keeps them in its cache,
// and are answered once they have their place; fsync waits for them and
// makes them stable with COMMIT.
void write(fuse_req_t req, fuse_ino_t ino, const char* buffer, size_t size, off_t offset, fuse_file_info*) {
    auto handle = mounted(req).inodes.handle(ino);
    if (!handle) {
        ::fuse_reply_err(req, ESTALE);
        return;
    }
    mounted(req).reads.drop(ino);
    WriteBehind& writes = mounted(req).writes;
    const auto place = writes.reserve(ino, *handle, size);
    if (!place) {
        ::fuse_reply_err(req, place.error());
        return;
    }
    // The kernel's buffer stays this thread's until it returns.
    ::fuse_reply_write(req, size);
    writes.send(*place, *handle, static_cast<std::uint64_t>(offset), buffer);
}

void fsync(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info*) {
    on_node(req, ino, [&](NfsConnection& connection, nfs_fh3 file) {
        if (const int error = mounted(req).writes.settle(std::string(file.data.data_val, file.data.data_len)); error != 0)
            return error;
        COMMIT3args args{};
        args.file = file;
        return acknowledge(req, nfs_call<COMMIT3res>(connection, ::rpc_nfs3_commit_async, args, kIgnoreReply));
    });
}

void opendir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    fi->fh = reinterpret_cast<std::uintptr_t>(new DirectoryListing());
    ::fuse_reply_open(req, fi);
}

void releasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
    delete reinterpret_cast<DirectoryListing*>(static_cast<std::uintptr_t>(fi->fh));
    ::fuse_reply_err(req, 0);
}

// Fills one kernel buffer of `size` from the listing; with `plus`, each
// entry carries its inode and attributes, which count as a lookup.
void list(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi, bool plus) {
    auto& listing = *reinterpret_cast<DirectoryListing*>(static_cast<std::uintptr_t>(fi->fh));
    on_node(req, ino, [&](NfsConnection& connection, nfs_fh3 dir) {
        std::span<const ListedEntry> entries;
        if (const int error = listing.entries_after(connection, dir, static_cast<std::uint64_t>(offset), entries);
            error != 0)
            return error;
        MountedFileSystem& fs = mounted(req);
        std::vector<char> buffer(size);
        std::vector<ListedFile> files;
        size_t used = 0;
        for (const ListedEntry& listed : entries) {
            char* at = buffer.data() + used;
            const size_t room = size - used;
            const auto next = static_cast<off_t>(listed.cookie);
            size_t needed = 0;
            if (plus) {
                needed = ::fuse_add_direntry_plus(req, nullptr, 0, listed.name.c_str(), nullptr, 0);
                if (needed > room) break;
                fuse_entry_param entry{};
                const bool dots = listed.name == "." || listed.name == "..";
                if (listed.attributes) entry.attr = to_stat(*listed.attributes);
                entry.attr.st_ino = listed.fileid;
                // Without a handle and attributes the kernel looks the name up
                // itself; so it does when writes of the file were on their way.
                if (!dots && !listed.handle.empty() && listed.attributes && !fs.writes.wait(listed.handle)) {
                    entry.ino = fs.inodes.remember(listed.handle);
                    entry.attr_timeout = fs.cache_seconds;
                    entry.entry_timeout = fs.cache_seconds;
                    if (listed.attributes->type == NF3REG) files.push_back({entry.ino, listed.attributes->size});
                }
                ::fuse_add_direntry_plus(req, at, room, listed.name.c_str(), &entry, next);
            } else {
                struct stat st {};
                st.st_ino = listed.fileid;
                if (listed.attributes) st.st_mode = to_stat(*listed.attributes).st_mode;
                needed = ::fuse_add_direntry(req, at, room, listed.name.c_str(), &st, next);
                if (needed > room) break;
            }
            used += needed;
        }
        if (plus) fs.reads.note_listed(ino, offset == 0, files, Clock::now());
        ::fuse_reply_buf(req, buffer.data(), used);
        return 0;
    });
}

void readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi) {
    list(req, ino, size, offset, fi, false);
}

void readdirplus(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info* fi) {
    list(req, ino, size, offset, fi, true);
}

void statfs(fuse_req_t req, fuse_ino_t) {
    on_node(req, FUSE_ROOT_ID, [&](NfsConnection& connection, nfs_fh3 root) {
        FSSTAT3args args{};
        args.fsroot = root;
        return nfs_call<FSSTAT3res>(connection, ::rpc_nfs3_fsstat_async, args, [&](FSSTAT3res& reply) {
            constexpr unsigned long kBlock = 4096;
            const FSSTAT3resok& ok = reply.FSSTAT3res_u.resok;
            struct statvfs st {};
            st.f_bsize = kBlock;
            st.f_frsize = kBlock;
            st.f_blocks = ok.tbytes / kBlock;
            st.f_bfree = ok.fbytes / kBlock;
            st.f_bavail = ok.abytes / kBlock;
            st.f_files = ok.tfiles;
            st.f_ffree = ok.ffiles;
            st.f_favail = ok.afiles;
            st.f_namemax = 255;
            ::fuse_reply_statfs(req, &st);
        });
    });
}

}  // namespace

fuse_lowlevel_ops nfs_operations() {
    fuse_lowlevel_ops operations{};
    operations.init = init;
    operations.lookup = lookup;
    operations.forget = forget;
    operations.forget_multi = forget_multi;
    operations.getattr = getattr;
    operations.setattr = setattr;
    operations.readlink = readlink;
    operations.mkdir = mkdir;
    operations.symlink = symlink;
    operations.link = link;
    operations.unlink = unlink;
    operations.rmdir = rmdir;
    operations.rename = rename;
    operations.open = open;
    operations.create = create;
    operations.read = read;
    operations.write = write;
    operations.fsync = fsync;
    operations.opendir = opendir;
    operations.releasedir = releasedir;
    operations.readdir = readdir;
    operations.readdirplus = readdirplus;
    operations.statfs = statfs;
    return operations;
}

}  // namespace quenlatch_daemon::nfs::mount_helper
