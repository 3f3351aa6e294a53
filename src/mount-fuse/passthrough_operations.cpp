#include "mount-fuse/operation_groups.hpp"

namespace quenlatch_daemon::mount_helper {

namespace {

constexpr unsigned kLargestTransfer = 1U << 20;

void init(void*, fuse_conn_info* connection) {
    connection->max_write = kLargestTransfer;
    connection->max_readahead = kLargestTransfer;
    // File data moves between the backing file and the kernel by splice
    // where the kernel offers it, not through the helper's memory.
    connection->want |= connection->capable & (FUSE_CAP_SPLICE_WRITE | FUSE_CAP_SPLICE_READ);
    // Cached pages of a file go once its attributes show it changed.
    connection->want |= connection->capable & FUSE_CAP_AUTO_INVAL_DATA;
    // Programs beside the mount change the backing files: the kernel must
    // not hold writes of its own back.
    connection->want &= ~FUSE_CAP_WRITEBACK_CACHE;
}

}  // namespace

fuse_lowlevel_ops passthrough_operations() {
    fuse_lowlevel_ops operations{};
    operations.init = init;
    add_entry_operations(operations);
    add_attribute_operations(operations);
    add_file_operations(operations);
    add_directory_operations(operations);
    return operations;
}

}  // namespace quenlatch_daemon::mount_helper
