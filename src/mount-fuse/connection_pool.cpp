/*
 * Hands connections between threads through a stack guarded by a mutex. Each Lease points back to
 * its pool, so the pool must outlive it.
 */
#include "mount-fuse/connection_pool.hpp"

namespace quenlatch_daemon::nfs::mount_helper {

Lease::~Lease() {
    // A moved-from lease holds null and so gives nothing back.
    if (connection_ != nullptr && !connection_->failed()) pool_->give_back(std::move(connection_));
}

ConnectionPool::ConnectionPool(MountOptions options, std::unique_ptr<NfsConnection> first) : options_(options) {
    idle_.push_back(std::move(first));
}

Lease ConnectionPool::take() {
    {
        const std::lock_guard guard(lock_);
        if (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(connection));
        }
    }
    // Connects after the lock is released, so a slow server does not hold up threads taking or
    // returning idle connections.
    auto connected = NfsConnection::connect(options_);
    return Lease(this, connected ? std::move(*connected) : nullptr);
}

void ConnectionPool::give_back(std::unique_ptr<NfsConnection> connection) {
    const std::lock_guard guard(lock_);
    idle_.push_back(std::move(connection));
}

}  // namespace quenlatch_daemon::nfs::mount_helper
