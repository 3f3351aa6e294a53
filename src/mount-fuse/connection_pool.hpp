#pragma once

// The helper's NFS connections for a FUSE loop of several threads. A libnfs
// context serves one call at a time, so each thread gets a lane of its own
// (connected on its first call) and an open file stays with the lane that
// opened it: its calls take that lane's lock.

#include <memory>
#include <mutex>
#include <vector>

#include "mount-fuse/nfs_connection.hpp"

struct nfsfh;

namespace quenlatch_daemon::nfs::mount_helper {

struct Lane {
    std::mutex lock;
    std::unique_ptr<NfsConnection> connection;
};

struct OpenFile {
    Lane* lane;
    nfsfh* handle;
};

class ConnectionPool {
public:
    // `first` serves the thread that connected it (the mounting one).
    ConnectionPool(MountOptions options, std::unique_ptr<NfsConnection> first);

    // This thread's lane; none when it cannot connect (the server is gone).
    Lane* mine();

private:
    MountOptions options_;
    std::mutex lanes_lock_;
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::unique_ptr<NfsConnection> first_;
};

}  // namespace quenlatch_daemon::nfs::mount_helper
