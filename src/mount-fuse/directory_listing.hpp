#pragma once

// One open directory of the mount: its entries come from READDIRPLUS in
// batches far larger than one kernel buffer, with handles and attributes,
// and the kernel's following reads are served from the batch they fall in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nfsc/libnfs-raw-nfs.h>

#include "mount-fuse/nfs_connection.hpp"

namespace quenlatch_daemon::nfs::mount_helper {

struct ListedEntry {
    std::string name;
    std::uint64_t cookie = 0;  // the position after this entry
    std::uint64_t fileid = 0;
    std::string handle;  // empty when the server gave none
    std::optional<fattr3> attributes;
};

class DirectoryListing {
public:
    // The entries after `offset` (0: from the start, always read afresh);
    // empty at the end of the directory. Answers 0 or an errno.
    int entries_after(NfsConnection& connection, nfs_fh3 directory, std::uint64_t offset,
                      std::span<const ListedEntry>& entries);

private:
    int read_batch(NfsConnection& connection, nfs_fh3 directory, std::uint64_t offset);

    cookieverf3 verifier_{};
    std::optional<std::uint64_t> batch_from_;
    std::vector<ListedEntry> batch_;
    bool reaches_end_ = false;
};

}  // namespace quenlatch_daemon::nfs::mount_helper
