#pragma once

// A native mount: the loopback NFS server over a workspace's plaintext
// backing directory, and that directory mounted at the folder the user chose
// by our mount helper "olto-drive-mount", which stands in for the system's
// NFS mount command and serves the backing directory itself through FUSE 3
// (one hop from the kernel to the files, where the NFS client would add a
// second); "fusermount3 -u" stands in for its unmount command.

#include <cstdint>
#include <filesystem>
#include <memory>

#include <boost/asio/thread_pool.hpp>

#include "daemon/nfs/helper_process.hpp"
#include "daemon/nfs/mount_table.hpp"
#include "daemon/runtime.hpp"
#include "nfs-server/server.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_daemon::nfs {

// The helper, found beside the running program.
inline constexpr std::string_view kMountHelper = "olto-drive-mount";
inline constexpr std::string_view kUnmountProgram = "/usr/bin/fusermount3";

class NativeMount {
public:
    NativeMount(std::filesystem::path mountpoint, std::filesystem::path backing,
                std::unique_ptr<quenlatch_nfs::NfsServer> server, std::shared_ptr<HelperProcess> helper,
                std::uint16_t client_port, MountIdentity identity)
        : mountpoint_(std::move(mountpoint)),
          backing_(std::move(backing)),
          identity_(std::move(identity)),
          server_(std::move(server)),
          helper_(std::move(helper)),
          client_port_(client_port) {}

    const std::filesystem::path& mountpoint() const { return mountpoint_; }
    const std::filesystem::path& backing() const { return backing_; }
    // As it was mounted: still its own after the workspace directory moved away.
    const MountIdentity& identity() const { return identity_; }
    // The process serving the mount; none when the helper did not name one.
    const std::shared_ptr<HelperProcess>& helper() const { return helper_; }
    // The port its request reserved, which a mount made again for it names too.
    std::uint16_t client_port() const { return client_port_; }

    // Unmounts the folder, sees the helper end (ended when it does not go by
    // itself) and stops the server: once it succeeds, every write made
    // through the mount is in the backing directory. Without `force` a folder still in use
    // (a shell inside it, say) stays mounted; with `force` it is detached
    // lazily. A folder whose helper has ended and that is no longer mounted
    // counts as unmounted. A failed unmount leaves the mount and its server
    // as they were: Unavailable "native unmount failed: ..." with the
    // command's error text. A mount this workspace did not make stacked
    // over the folder is refused, and nothing is unmounted.
    Task<quenlatch_protocol::Result<void>> unmount(asio::thread_pool& pool, bool force);

private:
    std::filesystem::path mountpoint_;
    std::filesystem::path backing_;
    MountIdentity identity_;
    std::unique_ptr<quenlatch_nfs::NfsServer> server_;
    std::shared_ptr<HelperProcess> helper_;
    std::uint16_t client_port_ = 0;
};

// Refuses a folder another workspace's mount holds (or one under a mount
// this workspace did not make) untouched, clears a dead earlier mount of
// this workspace there, checks the folder, serves the backing directory on
// 127.0.0.1 and mounts it there within 15 seconds, its source naming the
// backing directory; answers once the folder is served from the helper's
// mount. `client_port` is the port the requesting command reserved. A folder
// `held` by the workspace (its mount was there) need not be empty: what it
// holds, saved there while no mount covered it, is taken up into the
// backing directory once the mount covers it (bare_folder.hpp).
Task<quenlatch_protocol::Result<NativeMount>> mount_directory(asio::thread_pool& pool, std::filesystem::path backing,
                                                              std::filesystem::path mountpoint,
                                                              std::uint16_t client_port, bool held);

// Detaches the mount at the folder lazily, whatever state it is in:
// Unavailable "native unmount failed: ..." when that fails.
Task<quenlatch_protocol::Result<void>> detach_dead_mount(asio::thread_pool& pool, std::filesystem::path mountpoint);

}  // namespace quenlatch_daemon::nfs
