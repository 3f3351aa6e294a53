#pragma once

// The seam between the RPC programs and what stores the data. The programs
// decode a call, turn its handle into a file id, call one operation and
// encode the answer; they never touch a disk. Operations block: the server
// runs every call on its pool of threads for blocking work, so a waiting
// call never holds up another connection. Every operation may be called
// from many threads at once.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nfs-server/wire/records.hpp"

namespace quenlatch_nfs {

template <class T>
using NfsResult = std::expected<T, nfsstat3>;

inline std::unexpected<nfsstat3> nfs_fail(nfsstat3 status) { return std::unexpected(status); }

enum class Capabilities { ReadOnly, ReadWrite };

struct DirEntry {
    std::uint64_t fileid = 0;
    std::string name;
    fattr3 attributes;
    std::uint64_t cookie = 0;  // the position after this entry
};

struct ReadDirResult {
    std::vector<DirEntry> entries;
    bool end = false;  // the list reaches the end of the directory
};

struct WriteOutcome {
    fattr3 attributes;
    bool stable = false;
};

struct Created {
    std::uint64_t id = 0;
    fattr3 attributes;
};

// The largest READ and WRITE the server advertises; larger counts are clamped.
inline constexpr std::uint32_t kMaxTransfer = 1048576;

class NFSFileSystem {
public:
    virtual ~NFSFileSystem() = default;

    virtual Capabilities capabilities() const = 0;
    virtual std::uint64_t root_dir() const = 0;
    virtual NfsResult<std::uint64_t> lookup(std::uint64_t dir, std::string_view name) = 0;
    virtual NfsResult<fattr3> getattr(std::uint64_t id) = 0;
    virtual NfsResult<fattr3> setattr(std::uint64_t id, const sattr3& changes) = 0;
    // Fills `data` (whose storage is reused from call to call) with what was
    // read; answers whether the read reached the end of the file.
    virtual NfsResult<bool> read(std::uint64_t id, std::uint64_t offset, std::uint32_t count, std::string& data) = 0;
    // stable = true forces the data to stable storage before answering.
    virtual NfsResult<WriteOutcome> write_stable(std::uint64_t id, std::uint64_t offset,
                                                 std::span<const std::uint8_t> data, bool stable) = 0;
    // Forces what earlier unstable writes left pending; a failure means the
    // data may be lost and the write verifier has changed.
    virtual NfsResult<void> commit(std::uint64_t id, std::uint64_t offset, std::uint32_t count) = 0;
    virtual NfsResult<Created> create_with_cred(std::uint64_t dir, std::string_view name, const sattr3& attributes,
                                                const UnixCred& caller) = 0;
    // The verifier is kept with the new file, so that a repeat of the same
    // exclusive creation succeeds and another one answers NFS3ERR_EXIST.
    virtual NfsResult<std::uint64_t> create_exclusive_with_cred(std::uint64_t dir, std::string_view name,
                                                                const Verifier& verifier, const UnixCred& caller) = 0;
    virtual NfsResult<Created> mkdir_with_cred(std::uint64_t dir, std::string_view name, const UnixCred& caller) = 0;
    virtual NfsResult<void> remove(std::uint64_t dir, std::string_view name) = 0;
    virtual NfsResult<void> rename(std::uint64_t from_dir, std::string_view from_name, std::uint64_t to_dir,
                                   std::string_view to_name) = 0;
    // At most `max_entries` entries following `cookie` (0: from the start).
    virtual NfsResult<ReadDirResult> readdir(std::uint64_t dir, std::uint64_t cookie, std::size_t max_entries) = 0;
    virtual NfsResult<Created> symlink(std::uint64_t dir, std::string_view name, std::string_view target,
                                       const sattr3& attributes) = 0;
    virtual NfsResult<std::string> readlink(std::uint64_t id) = 0;
    virtual NfsResult<fattr3> link(std::uint64_t id, std::uint64_t dir, std::string_view name) = 0;
    virtual NfsResult<fsinfo3> fsinfo(std::uint64_t id) = 0;
    virtual nfs_fh3 id_to_fh(std::uint64_t id) const = 0;
    virtual NfsResult<std::uint64_t> fh_to_id(const nfs_fh3& handle) const = 0;
    virtual NfsResult<std::uint64_t> path_to_id(std::string_view path) = 0;
    // The write verifier sent with WRITE and COMMIT replies.
    virtual Verifier serverid() const = 0;
};

}  // namespace quenlatch_nfs
