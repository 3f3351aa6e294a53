#pragma once

// One NFSv3 procedure on a connection, waited for: `send` is libnfs's raw
// call (rpc_nfs3_*_async) with its arguments, and `use(reply)` sees a
// successful reply while libnfs still owns its memory (copy what must live
// longer). Answers 0 once `use` ran, else the errno for the caller.

#include <cerrno>

#include <nfsc/libnfs.h>
#include <nfsc/libnfs-raw.h>
#include <nfsc/libnfs-raw-nfs.h>

#include "mount-fuse/nfs_connection.hpp"

namespace quenlatch_daemon::nfs::mount_helper {

namespace detail {

template <class Reply, class Use>
struct PendingCall {
    Use& use;
    bool done = false;
    bool transport_failed = false;
    int error = EIO;
};

template <class Reply, class Use>
void on_reply(rpc_context*, int status, void* data, void* self) {
    auto& call = *static_cast<PendingCall<Reply, Use>*>(self);
    call.done = true;
    if (status != RPC_STATUS_SUCCESS) {
        call.transport_failed = true;
        return;
    }
    auto& reply = *static_cast<Reply*>(data);
    if (reply.status != NFS3_OK) {
        call.error = -::nfsstat3_to_errno(reply.status);
        return;
    }
    call.error = 0;
    call.use(reply);
}

}  // namespace detail

template <class Reply, class Args, class Use>
int nfs_call(NfsConnection& connection, int (*send)(rpc_context*, rpc_cb, Args*, void*), Args& args, Use use) {
    detail::PendingCall<Reply, Use> call{use};
    if (send(connection.rpc(), &detail::on_reply<Reply, Use>, &args, &call) != 0) {
        connection.mark_failed();
        return EIO;
    }
    if (!connection.serve_until(call.done) || call.transport_failed) {
        // A call that timed out may still be answered later: the connection
        // is not used again.
        connection.mark_failed();
        return EIO;
    }
    return call.error;
}

}  // namespace quenlatch_daemon::nfs::mount_helper
