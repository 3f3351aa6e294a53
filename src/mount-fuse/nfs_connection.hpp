#pragma once

// The helper's NFS client: one libnfs context mounted on the loopback
// server's export "/", calling as this process's user. Calls go out as raw
// NFSv3 procedures on file handles (one round trip each). It does not
// reconnect: when the server goes away, or a call fails or times out, the
// connection is marked failed and is not used again, so that a mount left
// by a dead daemon answers errors instead of hanging.

#include <memory>
#include <string>

#include "mount-fuse/mount_options.hpp"

struct nfs_context;
struct rpc_context;

namespace quenlatch_daemon::nfs::mount_helper {

// How often a wait for answers wakes to let libnfs expire calls that took too long.
inline constexpr int kServiceIntervalMs = 100;

class NfsConnection {
public:
    // Unavailable "NFS connection failed: ..." with libnfs's text.
    static quenlatch_protocol::Result<std::unique_ptr<NfsConnection>> connect(const MountOptions& options);
    ~NfsConnection();
    NfsConnection(const NfsConnection&) = delete;
    NfsConnection& operator=(const NfsConnection&) = delete;

    rpc_context* rpc() const;
    // The file handle of the export's root directory.
    const std::string& root_handle() const { return root_handle_; }

    // Serves replies until `done` is set by a call's callback. When the
    // connection fails first, the context is torn down at once (which ends
    // every call still waiting with a cancel) and false is answered.
    bool serve_until(const bool& done);
    void mark_failed() { failed_ = true; }
    bool failed() const { return failed_; }

private:
    explicit NfsConnection(nfs_context* context) : context_(context) {}
    void tear_down();

    nfs_context* context_;
    std::string root_handle_;
    bool failed_ = false;
};

}  // namespace quenlatch_daemon::nfs::mount_helper
