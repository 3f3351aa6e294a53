#pragma once

// The helper's NFS connections for a FUSE loop of several threads. A libnfs
// context serves one call at a time, so a call takes an idle connection (or
// connects a new one) and gives it back when done; a failed connection is
// dropped, and the next call connects afresh (which fails at once when the
// server is gone).

#include <memory>
#include <mutex>
#include <vector>

#include "mount-fuse/nfs_connection.hpp"

namespace quenlatch_daemon::nfs::mount_helper {

class ConnectionPool;

// A connection held by one call; empty when none could be made.
class Lease {
public:
    Lease(ConnectionPool* pool, std::unique_ptr<NfsConnection> connection)
        : pool_(pool), connection_(std::move(connection)) {}
    ~Lease();
    Lease(Lease&&) = default;
    Lease& operator=(Lease&&) = delete;

    explicit operator bool() const { return connection_ != nullptr; }
    NfsConnection& operator*() const { return *connection_; }

private:
    ConnectionPool* pool_;
    std::unique_ptr<NfsConnection> connection_;
};

class ConnectionPool {
public:
    // `first` is the connection made while mounting.
    ConnectionPool(MountOptions options, std::unique_ptr<NfsConnection> first);

    Lease take();
    void give_back(std::unique_ptr<NfsConnection> connection);

private:
    MountOptions options_;
    std::mutex lock_;
    std::vector<std::unique_ptr<NfsConnection>> idle_;
};

}  // namespace quenlatch_daemon::nfs::mount_helper
