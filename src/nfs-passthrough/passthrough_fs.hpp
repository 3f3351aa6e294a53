#pragma once

// Serves one real directory (the backing directory) behind file handles
// that hold a file id and the birth of its object. Path-based: it keeps no
// directory descriptors; every operation finds the path of an id in the
// handle table and checks that the path still names the object the id was
// given for before acting on it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "nfs-passthrough/fd_cache.hpp"
#include "nfs-passthrough/handle_table.hpp"
#include "nfs-passthrough/listing_cache.hpp"
#include "nfs-server/file_system.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_nfs::passthrough {

struct PassthroughOptions {
    // Forces a file's data to stable storage; 0 or an errno value. Tests put
    // a failing one in its place.
    std::function<int(int fd)> sync_data;
};

class PassthroughFs final : public NFSFileSystem {
public:
    static quenlatch_protocol::Result<std::shared_ptr<PassthroughFs>> create(const std::string& root,
                                                                            PassthroughOptions options = {});

    Capabilities capabilities() const override { return Capabilities::ReadWrite; }
    std::uint64_t root_dir() const override { return root_id_; }
    NfsResult<std::uint64_t> lookup(std::uint64_t dir, std::string_view name) override;
    NfsResult<fattr3> getattr(std::uint64_t id) override;
    NfsResult<fattr3> setattr(std::uint64_t id, const sattr3& changes) override;
    NfsResult<bool> read(std::uint64_t id, std::uint64_t offset, std::uint32_t count, std::string& data) override;
    NfsResult<WriteOutcome> write_stable(std::uint64_t id, std::uint64_t offset, std::span<const std::uint8_t> data,
                                         bool stable) override;
    NfsResult<void> commit(std::uint64_t id, std::uint64_t offset, std::uint32_t count) override;
    NfsResult<Created> create_with_cred(std::uint64_t dir, std::string_view name, const sattr3& attributes,
                                        const UnixCred& caller) override;
    NfsResult<std::uint64_t> create_exclusive_with_cred(std::uint64_t dir, std::string_view name,
                                                        const Verifier& verifier, const UnixCred& caller) override;
    NfsResult<Created> mkdir_with_cred(std::uint64_t dir, std::string_view name, const UnixCred& caller) override;
    NfsResult<void> remove(std::uint64_t dir, std::string_view name) override;
    NfsResult<void> rename(std::uint64_t from_dir, std::string_view from_name, std::uint64_t to_dir,
                           std::string_view to_name) override;
    NfsResult<ReadDirResult> readdir(std::uint64_t dir, std::uint64_t cookie, std::size_t max_entries) override;
    NfsResult<Created> symlink(std::uint64_t dir, std::string_view name, std::string_view target,
                               const sattr3& attributes) override;
    NfsResult<std::string> readlink(std::uint64_t id) override;
    NfsResult<fattr3> link(std::uint64_t id, std::uint64_t dir, std::string_view name) override;
    NfsResult<fsinfo3> fsinfo(std::uint64_t id) override;
    nfs_fh3 id_to_fh(std::uint64_t id) const override;
    NfsResult<std::uint64_t> fh_to_id(const nfs_fh3& handle) const override;
    NfsResult<std::uint64_t> path_to_id(std::string_view path) override;
    Verifier serverid() const override;

    // The descriptor cache and dirty set, for tests of their rules.
    const FdCache& fd_cache() const { return fd_cache_; }

private:
    PassthroughFs(std::string root, std::uint64_t root_id, PassthroughOptions options);

    // An id's path, checked to still name the id's object, with its metadata.
    struct Resolved {
        std::string path;
        Metadata meta;
    };
    NfsResult<Resolved> resolve(std::uint64_t id);
    // Re-checks every recorded path; forgets the id when none names it.
    NfsResult<Resolved> verify_path_of(std::uint64_t id);
    NfsResult<Resolved> resolve_dir(std::uint64_t id);
    NfsResult<std::string> child_path(const std::string& dir, std::string_view name) const;
    // For operations that create, link, remove or rename: "", "." and ".."
    // are refused too.
    NfsResult<std::string> new_child_path(const std::string& dir, std::string_view name) const;
    NfsResult<Created> register_path(const std::string& path);
    void forget_path(std::uint64_t id, const std::string& path);
    // The directory's entries changed: its attributes and listing are read afresh.
    void directory_changed(std::uint64_t dir);
    void chown_new_path(const std::string& path, std::uint64_t parent_id, const std::string& parent_path,
                        const UnixCred& caller);

    // Opens an id's regular file; never a FIFO, socket or device.
    NfsResult<SharedDescriptor> open_file(std::uint64_t id, int flags);
    NfsResult<SharedDescriptor> open_rw_fd(std::uint64_t id);
    // A cached descriptor's file was removed behind the server's back: the
    // handle names nothing any more.
    std::unexpected<nfsstat3> forget_removed(std::uint64_t id);
    NfsResult<Created> create_file(std::uint64_t dir, std::string_view name, const sattr3& attributes,
                                   const UnixCred& caller);
    NfsResult<void> file_setattr_sync(int fd, const sattr3& changes);
    NfsResult<void> path_setattr(const std::string& path, const Metadata& meta, const sattr3& changes);
    // After a failed sync the verifier changes, so that clients send again
    // what they wrote unstably.
    void sync_failed();

    std::string root_;
    std::uint64_t root_id_;
    std::uint32_t uid_;
    std::uint32_t gid_;
    PassthroughOptions options_;
    HandleTable table_;
    FdCache fd_cache_;
    ListingCache listings_;
    std::atomic<std::uint64_t> failed_syncs_{0};
};

}  // namespace quenlatch_nfs::passthrough
