#include "mount-fuse/connection_pool.hpp"

namespace quenlatch_daemon::nfs::mount_helper {

namespace {

thread_local Lane* this_threads_lane = nullptr;

}  // namespace

ConnectionPool::ConnectionPool(MountOptions options, std::unique_ptr<NfsConnection> first)
    : options_(options), first_(std::move(first)) {}

Lane* ConnectionPool::mine() {
    if (this_threads_lane != nullptr) return this_threads_lane;
    std::unique_ptr<NfsConnection> connection;
    {
        const std::lock_guard guard(lanes_lock_);
        connection = std::move(first_);
    }
    if (!connection) {
        auto connected = NfsConnection::connect(options_);
        if (!connected) return nullptr;
        connection = std::move(*connected);
    }
    auto lane = std::make_unique<Lane>();
    lane->connection = std::move(connection);
    const std::lock_guard guard(lanes_lock_);
    this_threads_lane = lanes_.emplace_back(std::move(lane)).get();
    return this_threads_lane;
}

}  // namespace quenlatch_daemon::nfs::mount_helper
