#pragma once

// The helper's NFS client: one libnfs context mounted on the loopback
// server's export "/", calling as this process's user. It does not
// reconnect: when the server goes away every call fails at once, so that a
// mount left by a dead daemon answers errors instead of hanging.

#include <memory>

#include "mount-fuse/mount_options.hpp"

struct nfs_context;

namespace quenlatch_daemon::nfs::mount_helper {

class NfsConnection {
public:
    // Unavailable "NFS connection failed: ..." with libnfs's text.
    static quenlatch_protocol::Result<std::unique_ptr<NfsConnection>> connect(const MountOptions& options);
    ~NfsConnection();
    NfsConnection(const NfsConnection&) = delete;
    NfsConnection& operator=(const NfsConnection&) = delete;

    nfs_context* context() const { return context_; }

private:
    explicit NfsConnection(nfs_context* context) : context_(context) {}
    nfs_context* context_;
};

}  // namespace quenlatch_daemon::nfs::mount_helper
