/*
 * Opens a libnfs context to the loopback server, fetches the root's file handle, and then drives
 * the socket for callers waiting on raw calls. connect hands out a connection only after both the
 * mount and the root handle request succeed. A waiting caller passes serve_until a flag that its
 * callback sets, and the callbacks run inside that loop or while the context is being destroyed.
 * Once failed_ is set it stays set.
 */
#include "mount-fuse/nfs_connection.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <nfsc/libnfs.h>
#include <nfsc/libnfs-raw.h>
#include <nfsc/libnfs-raw-mount.h>
#include <nfsc/libnfs-raw-nfs.h>

namespace quenlatch_daemon::nfs::mount_helper {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

namespace {

// `done` ends the wait whatever the outcome; `found` tells whether `handle` was filled.
struct RootHandleCall {
    bool done = false;
    std::string handle;
    bool found = false;
};

void on_mnt_reply(rpc_context*, int status, void* data, void* self) {
    auto& call = *static_cast<RootHandleCall*>(self);
    // Set before the checks, so that a refused or cancelled call ends the wait too.
    call.done = true;
    if (status != RPC_STATUS_SUCCESS) return;
    const auto& reply = *static_cast<mountres3*>(data);
    if (reply.fhs_status != MNT3_OK) return;
    const auto& handle = reply.mountres3_u.mountinfo.fhandle;
    // Copied because libnfs owns the reply's memory only until the callback returns.
    call.handle.assign(handle.fhandle3_val, handle.fhandle3_len);
    call.found = true;
}

}  // namespace

Result<std::unique_ptr<NfsConnection>> NfsConnection::connect(const MountOptions& options) {
    nfs_context* context = ::nfs_init_context();
    if (context == nullptr) return fail(ProtocolError::unavailable("NFS connection failed: no libnfs context"));
    // From here the connection owns the context, so each early return below destroys it.
    std::unique_ptr<NfsConnection> connection(new NfsConnection(context));
    ::nfs_set_version(context, NFS_V3);
    ::nfs_set_uid(context, static_cast<int>(::getuid()));
    ::nfs_set_gid(context, static_cast<int>(::getgid()));
    ::nfs_set_autoreconnect(context, 0);
    ::nfs_set_dircache(context, 0);
    ::nfs_set_timeout(context, options.call_timeout_ms);
    // The ports come through the URL, so that no portmapper is asked.
    const std::string url = "nfs://127.0.0.1/?version=3&nfsport=" + std::to_string(options.nfs_port) +
                            "&mountport=" + std::to_string(options.mount_port);
    nfs_url* parsed = ::nfs_parse_url_dir(context, url.c_str());
    if (parsed == nullptr)
        return fail(ProtocolError::unavailable("NFS connection failed: " + std::string(::nfs_get_error(context))));
    // Copied because the parsed URL is destroyed before the root handle is asked for.
    const std::string export_path = parsed->path;
    const int mounted = ::nfs_mount(context, parsed->server, parsed->path);
    ::nfs_destroy_url(parsed);
    if (mounted != 0)
        return fail(ProtocolError::unavailable("NFS connection failed: " + std::string(::nfs_get_error(context))));
    // The server answers MOUNT on its NFS port too: the root's handle comes
    // from the same connection the calls use.
    RootHandleCall root;
    // The order matters: `found` means something only after the call was queued and the wait
    // ended.
    if (::rpc_mount3_mnt_async(connection->rpc(), on_mnt_reply, const_cast<char*>(export_path.c_str()), &root) != 0 ||
        !connection->serve_until(root.done) || !root.found)
        return fail(ProtocolError::unavailable("NFS connection failed: the export's root handle was refused"));
    connection->root_handle_ = std::move(root.handle);
    return connection;
}

NfsConnection::~NfsConnection() { tear_down(); }

rpc_context* NfsConnection::rpc() const { return ::nfs_get_rpc_context(context_); }

// May run twice, from serve_until and again from the destructor; the null check makes the second
// run harmless.
void NfsConnection::tear_down() {
    failed_ = true;
    if (context_ == nullptr) return;
    ::nfs_destroy_context(context_);
    context_ = nullptr;
}

bool NfsConnection::serve_until(const bool& done) {
    while (!done) {
        // Reached after a teardown that did not set `done`. If the cancel did set it, the loop
        // ends and the answer is true, so callers must also check the status their callback
        // received.
        if (context_ == nullptr) return false;
        rpc_context* rpc = this->rpc();
        pollfd waiting{::rpc_get_fd(rpc), static_cast<short>(::rpc_which_events(rpc)), 0};
        const int ready = waiting.fd < 0 ? -1 : ::poll(&waiting, 1, kServiceIntervalMs);
        if (ready < 0 && errno == EINTR) continue;
        // A poll that times out gives 0 and still calls rpc_service, with no events, so that
        // libnfs can expire old calls.
        if (ready < 0 || ::rpc_service(rpc, ready > 0 ? waiting.revents : 0) < 0) {
            failed_ = true;
            // When the awaited reply arrived before the failure, the context is kept and that
            // reply still counts.
            if (!done) tear_down();
        }
    }
    return true;
}

}  // namespace quenlatch_daemon::nfs::mount_helper
