/*
 * Builds the file system over the backing directory first and then starts a server that owns a
 * share of it and is told which uid to expect.
 */
#include "nfs-passthrough/serve.hpp"

namespace quenlatch_nfs::passthrough {

quenlatch_protocol::Result<std::unique_ptr<NfsServer>> serve_directory(const std::string& backing_directory,
                                                                        std::uint32_t expected_uid,
                                                                        PassthroughOptions options) {
    QL_TRY(auto fs, PassthroughFs::create(backing_directory, std::move(options)));
    ServerOptions server_options;
    server_options.expected_uid = expected_uid;
    return NfsServer::start(std::move(fs), server_options);
}

}  // namespace quenlatch_nfs::passthrough
