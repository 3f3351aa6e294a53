#pragma once

// The loopback NFSv3 server: PORTMAP, MOUNT and NFS on one TCP listener bound
// to 127.0.0.1 at a port the system picks. The listener and one coroutine per
// connection run on a pool of threads, which also does the calls' blocking
// file work, so that a call waiting on the disk holds up one thread and no
// other connection.

#include <cstdint>
#include <memory>

#include "nfs-server/file_system.hpp"
#include "protocol/protocol_error.hpp"

namespace quenlatch_nfs {

// The largest record a client may send: a WRITE of the largest size FSINFO
// advertises with room for its header. A larger one ends the connection.
inline constexpr std::size_t kMaxRecord = kMaxTransfer + 4096;

struct ServerOptions {
    // The only user admitted: the AUTH_UNIX uid of every call (but NULL and a
    // root MNT) and the owner of every peer socket must be this one.
    std::uint32_t expected_uid = 0;
    unsigned threads = 4;
    // Connections one peer address may hold open at once; our mount helper
    // uses one per FUSE thread and one for writes sent behind.
    std::size_t connections_per_peer = 32;
};

class NfsServer {
public:
    static quenlatch_protocol::Result<std::unique_ptr<NfsServer>> start(std::shared_ptr<NFSFileSystem> fs,
                                                                         ServerOptions options);
    ~NfsServer();
    NfsServer(const NfsServer&) = delete;
    NfsServer& operator=(const NfsServer&) = delete;

    std::uint16_t port() const;
    // Closes the listener and every connection; idempotent.
    void stop();

    struct Impl;

private:
    explicit NfsServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quenlatch_nfs
