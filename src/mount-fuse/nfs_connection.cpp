#include "mount-fuse/nfs_connection.hpp"

#include <unistd.h>

#include <string>

#include <nfsc/libnfs-raw-nfs.h>
#include <nfsc/libnfs.h>

namespace quenlatch_daemon::nfs::mount_helper {

using quenlatch_protocol::fail;
using quenlatch_protocol::ProtocolError;
using quenlatch_protocol::Result;

Result<std::unique_ptr<NfsConnection>> NfsConnection::connect(const MountOptions& options) {
    nfs_context* context = ::nfs_init_context();
    if (context == nullptr) return fail(ProtocolError::unavailable("NFS connection failed: no libnfs context"));
    std::unique_ptr<NfsConnection> connection(new NfsConnection(context));
    ::nfs_set_version(context, NFS_V3);
    ::nfs_set_uid(context, static_cast<int>(::getuid()));
    ::nfs_set_gid(context, static_cast<int>(::getgid()));
    ::nfs_set_autoreconnect(context, 0);
    // The kernel above caches what it needs; a second cache here would
    // hide the daemon's own rewrites of the backing directory.
    ::nfs_set_dircache(context, 0);
    ::nfs_set_timeout(context, options.call_timeout_ms);
    // The ports come through the URL, so that no portmapper is asked.
    const std::string url = "nfs://127.0.0.1/?version=3&nfsport=" + std::to_string(options.nfs_port) +
                            "&mountport=" + std::to_string(options.mount_port);
    nfs_url* parsed = ::nfs_parse_url_dir(context, url.c_str());
    if (parsed == nullptr)
        return fail(ProtocolError::unavailable("NFS connection failed: " + std::string(::nfs_get_error(context))));
    const int mounted = ::nfs_mount(context, parsed->server, parsed->path);
    ::nfs_destroy_url(parsed);
    if (mounted != 0)
        return fail(ProtocolError::unavailable("NFS connection failed: " + std::string(::nfs_get_error(context))));
    return connection;
}

NfsConnection::~NfsConnection() { ::nfs_destroy_context(context_); }

}  // namespace quenlatch_daemon::nfs::mount_helper
