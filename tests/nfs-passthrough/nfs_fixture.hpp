#pragma once

// The loopback server over a fresh backing directory, with the two clients
// the tests drive it with: libnfs (the real NFS client) and a raw RPC
// connection for calls libnfs never makes.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nfs-passthrough/serve.hpp"
#include "nfs-server/xdr/xdr.hpp"

struct nfs_context;

namespace nfs_test {

namespace fs = std::filesystem;
using quenlatch_nfs::xdr::Bytes;

// A connected libnfs client, mounted on the server's export.
class NfsClient {
public:
    explicit NfsClient(std::uint16_t port);
    ~NfsClient();
    NfsClient(const NfsClient&) = delete;
    NfsClient& operator=(const NfsClient&) = delete;
    nfs_context* get() const { return context_; }
    std::string error() const;

private:
    nfs_context* context_ = nullptr;
};

// One TCP connection speaking raw ONC RPC records.
class RpcConnection {
public:
    explicit RpcConnection(std::uint16_t port);
    ~RpcConnection();
    RpcConnection(const RpcConnection&) = delete;
    RpcConnection& operator=(const RpcConnection&) = delete;

    void send_raw(const Bytes& bytes);
    // One record as one fragment.
    void send_record(const Bytes& record);
    // The next reply record, or none when the server closed the connection
    // (or sent nothing within the timeout).
    std::optional<Bytes> receive(int timeout_ms = 10000);
    std::optional<Bytes> call(const Bytes& record) {
        send_record(record);
        return receive();
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// A CALL header with an AUTH_UNIX credential for `uid`; the arguments follow.
Bytes call_header(std::uint32_t xid, std::uint32_t prog, std::uint32_t vers, std::uint32_t proc, std::uint32_t uid);

// Reads the accepted SUCCESS header of a reply and checks the xid; the
// reader stands at the results afterwards.
void expect_success_header(quenlatch_nfs::xdr::Reader& reply, std::uint32_t xid);

class NfsServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void start(quenlatch_nfs::passthrough::PassthroughOptions options = {});

    // The root handle through MOUNT.
    std::string mount_root(RpcConnection& connection);
    // LOOKUP of one name; the handle, or none with the status in `status`.
    std::optional<std::string> lookup(RpcConnection& connection, const std::string& dir, const std::string& name,
                                      std::uint32_t* status = nullptr);

    fs::path backing_;
    std::unique_ptr<quenlatch_nfs::NfsServer> server_;
    std::uint16_t port_ = 0;
    std::uint32_t next_xid_ = 1000;
};

}  // namespace nfs_test
